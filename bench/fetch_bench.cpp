// Chart reads from a loopback server, against a plain blocking libcurl GET of
// the same bytes followed by simdjson's document parse of them with a warm
// parser (the check the chart contract requires, done once), measured in the
// same run, alternately; then the cost of 50 reads of a silent server on a
// read of a live one. Run by hand:
//
//   DORV_SOURCE_DIR=$PWD build/bench/fetch_bench [--ratios-only]
//
// Prints medians and ratios for two shapes of chart (see below), and without
// --ratios-only, where a read's time goes; the goals are a ratio of at most
// 1.1 at 1 MB and 10 MB for a chart of readings, a live read delayed by at
// most 50 ms, and no thread per waiting read.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <future>
#include <string_view>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <curl/curl.h>
#include <simdjson.h>

#include "base/handle.hpp"
#include "base/runtime.hpp"
#include "chart/chart_body.hpp"
#include "chart/fetcher.hpp"
#include "net/http_client.hpp"
#include "tests/support/loopback_servers.hpp"
#include "tests/support/test_vault.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int rounds = 31;
constexpr int silent_reads = 50;

double median_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

std::size_t discard(char*, std::size_t size, std::size_t count, void* total) {
  *static_cast<std::size_t*>(total) += size * count;
  return size * count;
}

// One GET with libcurl's easy interface, the bytes handed to `write`.
void easy_get(const std::string& url, curl_write_callback write, void* data) {
  const dorv::Handle<CURL*, curl_easy_cleanup> owned(curl_easy_init());
  CURL* easy = owned.get();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, data);
  curl_easy_perform(easy);
}

double plain_get_ms(const std::string& url) {
  const auto start = Clock::now();
  std::size_t bytes = 0;
  easy_get(url, &discard, &bytes);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::size_t keep_body(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// The baseline of a read: a plain GET keeping the bytes, then one document
// parse of them by a parser kept warm between calls.
double get_and_parse_ms(const std::string& url, std::size_t size, simdjson::dom::parser& parser) {
  const auto start = Clock::now();
  std::string body;
  body.reserve(size + simdjson::SIMDJSON_PADDING + 4096);
  easy_get(url, &keep_body, &body);
  simdjson::dom::element root;
  if (parser.parse(body.data(), body.size(), false).get(root) != simdjson::SUCCESS) {
    std::fprintf(stderr, "parse failed\n");
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::size_t keep(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// A plain GET that keeps the bytes in a buffer of the declared size, and
// when asked checks them once they are all in: what a read must do at
// least, without reading as it goes.
double kept_get_ms(const std::string& url, std::size_t size, bool check) {
  const auto start = Clock::now();
  std::string body;
  body.reserve(size + 4096);
  easy_get(url, &keep, &body);
  if (check && !dorv::chart::check_chart_body(body)) std::fprintf(stderr, "check failed\n");
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The HTTP client alone: the same request a read makes, nothing checked.
asio::awaitable<dorv::net::HttpResult> client_send(asio::any_io_executor executor,
                                                   std::string url) {
  auto client = dorv::net::HttpClient::create(executor);
  dorv::net::HttpRequest request;
  request.url = *dorv::net::parse_url(url);
  co_return co_await client->send(std::move(request));
}

double client_ms(dorv::Runtime& runtime, const std::string& url) {
  const auto start = Clock::now();
  auto response =
      asio::co_spawn(runtime.executor(), client_send(runtime.executor(), url), asio::use_future)
          .get();
  if (!response) std::fprintf(stderr, "request failed: %s\n", response.error().detail.c_str());
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double fetch_ms(dorv::Runtime& runtime, dorv::chart::ChartSources sources, const std::string& url) {
  const auto start = Clock::now();
  auto chart = asio::co_spawn(runtime.executor(),
                              dorv::chart::fetch_chart(runtime.executor(), sources, url, "bench"),
                              asio::use_future)
                   .get();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!chart) std::fprintf(stderr, "fetch failed: %s\n", chart.error().c_str());
  return ms;
}

int thread_count() {
  return static_cast<int>(
      std::ranges::distance(std::filesystem::directory_iterator("/proc/self/task")));
}

}  // namespace

int main(int argc, char** argv) {
  const bool ratios_only = argc > 1 && std::string_view(argv[1]) == "--ratios-only";
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // Both sides read from the same one-thread server that sends prebuilt
  // answers, so that neither waits on the server more than the other.
  dorv::testing::LoopbackServers charts{"bench/chart_server.py"};
  dorv::Runtime runtime{2};
  dorv::testing::TestVault vault;
  dorv::chart::ChartSources sources{[] { return dorv::store::Store{}; }, vault};

  // A chart of readings is what servers send, and what the goals are about;
  // one long string is the case where nothing can be checked before the last
  // byte, printed beside it.
  struct Shape {
    const char* name;
    const char* path;
  };
  simdjson::dom::parser warm_parser;
  std::printf("%-8s %-10s %12s %12s %7s\n", "size", "chart", "fetch ms", "GET+parse ms", "ratio");
  for (const std::size_t size : {std::size_t{1} << 10, std::size_t{100} << 10, std::size_t{1} << 20,
                                 std::size_t{10} << 20}) {
    for (const Shape shape : {Shape{"readings", "/readings"}, Shape{"one-string", "/bytes"}}) {
      const auto url = charts.origin("http") + shape.path + "?size=" + std::to_string(size);
      std::vector<double> fetches;
      std::vector<double> plains;
      fetch_ms(runtime, sources, url);  // warm up both paths (and the server's copy of the chart)
      get_and_parse_ms(url, size, warm_parser);
      for (int i = 0; i < rounds; ++i) {  // interleaved, so drift hits both alike
        fetches.push_back(fetch_ms(runtime, sources, url));
        plains.push_back(get_and_parse_ms(url, size, warm_parser));
      }
      const double fetch = median_ms(fetches);
      const double plain = median_ms(plains);
      std::printf("%-8zu %-10s %12.3f %12.3f %7.3f\n", size, shape.name, fetch, plain,
                  fetch / plain);
    }
  }

  // Every fetch figure includes the hop onto the runtime and back to this
  // thread (co_spawn, then a future); the plain GET has none. Its size:
  std::vector<double> hops;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    const auto nothing = []() -> asio::awaitable<void> { co_return; };
    asio::co_spawn(runtime.executor(), nothing(), asio::use_future).get();
    hops.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::printf("round trip to the runtime alone (in every fetch figure): %.3f ms\n",
              median_ms(hops));

  if (ratios_only) return 0;

  // Where a read's time goes, for a chart of readings: the same plain GET
  // again, the HTTP client alone, a plain GET that keeps the bytes, and one
  // that also checks them after the last byte. Interleaved with the read.
  std::printf(
      "\nchart of readings, medians in ms: read / client alone / plain GET / kept / kept "
      "and checked after\n");
  for (const std::size_t size :
       {std::size_t{1} << 10, std::size_t{1} << 20, std::size_t{10} << 20}) {
    const auto url = charts.origin("http") + "/readings?size=" + std::to_string(size);
    std::vector<double> reads, clients, plains, kept, checked;
    for (int i = 0; i < rounds; ++i) {
      reads.push_back(fetch_ms(runtime, sources, url));
      clients.push_back(client_ms(runtime, url));
      plains.push_back(plain_get_ms(url));
      kept.push_back(kept_get_ms(url, size, false));
      checked.push_back(kept_get_ms(url, size, true));
    }
    std::printf("%-8zu %8.3f %8.3f %8.3f %8.3f %8.3f\n", size, median_ms(reads), median_ms(clients),
                median_ms(plains), median_ms(kept), median_ms(checked));
  }

  // A live read alone, then the same read while 50 reads wait on a silent server.
  dorv::testing::LoopbackServers servers;
  const auto live = servers.origin("http") + "/chart";
  std::vector<double> alone;
  for (int i = 0; i < rounds; ++i) alone.push_back(fetch_ms(runtime, sources, live));
  const int threads_before = thread_count();
  std::vector<std::future<dorv::Result<dorv::JsonText>>> waiting;
  for (int i = 0; i < silent_reads; ++i) {
    waiting.push_back(
        asio::co_spawn(runtime.executor(),
                       dorv::chart::fetch_chart(runtime.executor(), sources,
                                                servers.origin("silent") + "/dorv.json", "bench"),
                       asio::use_future));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int threads_waiting = thread_count();
  std::vector<double> beside;
  for (int i = 0; i < rounds; ++i) beside.push_back(fetch_ms(runtime, sources, live));
  std::printf("live read alone %.3f ms, beside %d silent reads %.3f ms (delay %.3f ms)\n",
              median_ms(alone), silent_reads, median_ms(beside),
              median_ms(beside) - median_ms(alone));
  std::printf("threads: %d before, %d while %d reads wait\n", threads_before, threads_waiting,
              silent_reads);
  for (auto& w : waiting) w.get();  // each ends by the 15-second limit
  std::printf("the %d silent reads ended by their time limit\n", silent_reads);
  return 0;
}
