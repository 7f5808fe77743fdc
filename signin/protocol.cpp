/*
 * Builds the addresses and the JSON body of a sign-in, and reads the answers that come back. The
 * state and challenge go out in the authorize address; the callback is then checked against that
 * state before its code is handed on, and the exchange sends the code with the verifier. Failures
 * come back as sentences for the user.
 */
#include "signin/protocol.hpp"

#include "base/json.hpp"
#include "net/url_text.hpp"
#include "signin/proof.hpp"

namespace dorv::signin {

std::string percent_encode(std::string_view value) {
  // Encodes "&", "=" and "%" as well, so a value cannot end its own query parameter: "a&b" becomes
  // "a%26b".
  return net::percent_encode(value, net::in_unreserved_complement_set);
}

std::string callback_address(unsigned short port) {
  return "http://127.0.0.1:" + std::to_string(port);
}

std::string authorize_address(std::string_view base, std::string_view callback,
                              std::string_view challenge, std::string_view state,
                              std::string_view device) {
  std::string address(base);
  // The base is used as given; one ending in "/" would yield "//apps/authorize".
  address.append("/apps/authorize?callback=").append(percent_encode(callback));
  address.append("&challenge=").append(percent_encode(challenge));
  address.append("&state=").append(percent_encode(state));
  address.append("&device=").append(percent_encode(device));
  return address;
}

std::string exchange_address(std::string_view base) { return std::string(base) + "/apps/exchange"; }

std::string exchange_body(std::string_view code, std::string_view verifier) {
  Json body = Json::object();
  body["code"] = std::string(code);
  body["verifier"] = std::string(verifier);
  return dump_compact(body);
}

Result<std::string> code_from(const Callback& callback, std::string_view expected_state) {
  // The state first: a request that does not carry it came from someone
  // else, whose words are not shown to the user.
  if (!callback.state || !same_secret(*callback.state, expected_state)) {
    return fail("The sign-in answer did not match the request, so it was discarded.");
  }
  // Tested by presence, so an empty "error=" still counts as a refusal, and an error wins over a
  // code sent beside it.
  if (callback.error) {
    if (*callback.error == declined_error) return fail("Sign-in was cancelled.");
    return fail("The workspace refused the sign-in: " + *callback.error);
  }
  if (!callback.code) return fail("The browser came back without a sign-in code.");
  return *callback.code;
}

Result<Granted> read_granted(std::string_view body) {
  auto parsed = parse_json(body);
  if (!parsed) return fail(std::string(unreadable_answer));
  Granted granted;
  // Fills `granted` through references, so it is returned only once the whole record has been
  // read.
  const auto read = read_record(*parsed, "Granted",
                                {field("token", granted.token), field("url", granted.url),
                                 field("workspace", granted.workspace)});
  if (!read) return fail(std::string(unreadable_answer));
  return granted;
}

}  // namespace dorv::signin
