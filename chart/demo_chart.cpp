/*
 * Carries one sample chart as a constant JSON text and hands it out either as written or parsed
 * afresh. Both ways read the same literal, so an edit to it reaches both. The figures in it are
 * tied together by hand: the 5330 downloads are 4127 + 892 + 311, so the held reading counts while
 * the null ones, the pulls, the installs and the 90-day figure do not, and the totals of 8
 * packages and 5 sources match the readings and groups listed. Neither function calls
 * check_contract, so nothing here compares the sample's `contract` with supported_contract.
 */
#include "chart/demo_chart.hpp"

namespace dorv::chart {
namespace {

// A fictitious instance; the page shifts its timestamps so that the last run
// is "now". The middle dot in the name is written as a JSON escape.
constexpr std::string_view sample = R"json({
  "contract": 2,
  "instance": {
    "name": "sample data \u00b7 not a real instance",
    "generated_at": "2026-07-29T14:37:00Z",
    "next_run_at": "2026-07-29T15:37:00Z",
    "runs_recorded": 268
  },
  "totals": [
    {
      "label": "30-day downloads",
      "value": 5330
    },
    {
      "label": "packages",
      "value": 8
    },
    {
      "label": "sources",
      "value": 5
    }
  ],
  "groups": [
    {
      "source": "npm",
      "state": "live",
      "answered_at": "2026-07-29T14:37:00Z",
      "readings": [
        {
          "package": "acme-cli",
          "metric": "30-day downloads",
          "state": "live",
          "value": 4127,
          "delta": 617,
          "series": [
            1784,
            2103,
            2890,
            3510,
            4127
          ]
        },
        {
          "package": "acme-sdk",
          "metric": "30-day downloads",
          "state": "live",
          "value": 892,
          "delta": 62,
          "series": [
            640,
            700,
            755,
            830,
            892
          ]
        },
        {
          "package": "acme-web",
          "metric": "30-day downloads",
          "state": "dead",
          "value": null,
          "delta": null,
          "series": [],
          "note": "npm did not answer, and there is nothing earlier to show"
        },
        {
          "package": "acme-core",
          "metric": "30-day downloads",
          "state": "awaiting",
          "value": null,
          "delta": null,
          "series": [],
          "note": "added this run"
        }
      ]
    },
    {
      "source": "PyPI",
      "state": "idle",
      "answered_at": "2026-07-29T10:37:00Z",
      "readings": [
        {
          "package": "acme-py",
          "metric": "30-day downloads",
          "state": "held",
          "value": 311,
          "delta": null,
          "series": [
            288,
            297,
            305,
            311,
            311
          ],
          "held_since": "2026-07-29T10:37:00Z"
        }
      ]
    },
    {
      "source": "Docker Hub",
      "state": "live",
      "answered_at": "2026-07-29T14:37:00Z",
      "readings": [
        {
          "package": "acme/runner",
          "metric": "pulls",
          "state": "live",
          "value": 2206,
          "delta": 48,
          "series": [
            1902,
            1998,
            2071,
            2157,
            2206
          ]
        }
      ]
    },
    {
      "source": "crates.io",
      "state": "live",
      "answered_at": "2026-07-29T14:37:00Z",
      "readings": [
        {
          "package": "acme-rs",
          "metric": "90-day downloads",
          "state": "live",
          "value": 3418,
          "delta": 127,
          "series": [
            3012,
            3120,
            3205,
            3291,
            3418
          ],
          "total_downloads": 12640
        }
      ]
    },
    {
      "source": "Homebrew",
      "state": "live",
      "answered_at": "2026-07-29T14:37:00Z",
      "readings": [
        {
          "package": "acme",
          "metric": "30-day installs",
          "state": "live",
          "value": 264,
          "delta": 19,
          "series": [
            198,
            215,
            231,
            245,
            264
          ],
          "quarter_installs": 731
        }
      ]
    }
  ]
}
)json";

}  // namespace

std::string_view sample_chart_text() { return sample; }

// Parses on every call and keeps no copy, so a caller may change the chart it gets without
// affecting the next one.
Result<Json> demo_chart() {
  auto parsed = parse_json(sample);
  // The input is constant, so a syntax error can come only from an edit to the literal; the prefix
  // tells it apart from a served chart that could not be read, and the parser's own message
  // follows.
  if (!parsed) return fail("the bundled demo chart is unreadable: " + parsed.error());
  return parsed;
}

}  // namespace dorv::chart
