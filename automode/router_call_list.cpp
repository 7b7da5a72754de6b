/*
 * Gets the call list in two HTTP requests through one client: a SOAP POST whose answer names a
 * URL, then a GET of that URL's path with the number of days added. The first step that fails ends
 * the fetch, and its HTTP outcome or status is folded into the few outcomes FetchFailureText has
 * words for. No state is kept between calls.
 */
#include "automode/router_call_list.h"

#include "platform/http_client.h"

namespace kl {
namespace {

// Matches the opening tag literally, so an element written with attributes is not found. An absent
// or unclosed element gives an empty text, which CallListPath in turn answers with an empty path.
std::string ElementText(const std::string& xml, const std::string& name) {
  const std::string open = "<" + name + ">", close = "</" + name + ">";
  const size_t from = xml.find(open);
  if (from == std::string::npos) return "";
  const size_t to = xml.find(close, from);
  if (to == std::string::npos) return "";
  std::string text = xml.substr(from + open.size(), to - from - open.size());
  for (size_t at; (at = text.find("&amp;")) != std::string::npos;) text.replace(at, 5, "&");
  return text;
}

// Called only when a request was not answered with status 200. Of the answers, 401 and 403 point
// to the credentials; another status, say 500, counts as no list to be had.
RouterCallListFetch::Outcome Failure(const HttpAnswer& answer) {
  using O = RouterCallListFetch::Outcome;
  switch (answer.outcome) {
    case HttpAnswer::Outcome::Answered:
      return answer.status == 401 || answer.status == 403 ? O::WrongPassword : O::NoCallList;
    case HttpAnswer::Outcome::NoName:
      return O::NoName;
    case HttpAnswer::Outcome::Unreachable:
      return O::Unreachable;
    case HttpAnswer::Outcome::TooLarge:
      return O::TooLarge;
    case HttpAnswer::Outcome::TimedOut:
    case HttpAnswer::Outcome::Malformed:
      break;
  }
  return O::NoAnswer;
}

}  // namespace

std::string CallListPath(const std::string& url, int days) {
  size_t from = url.find("://");
  // Searching from behind "://" skips its two slashes, so the slash found is where the path
  // begins. A URL with a host but no path finds none and gives "". Without "://" the whole text is
  // taken as the path.
  from = from == std::string::npos ? 0 : url.find('/', from + 3);
  if (from == std::string::npos || url.empty()) return "";
  std::string path = url.substr(from);
  // Only characters a URL may hold go into the request line.
  for (const char c : path) {
    // A blank or a line break would end the path or the request line early. The cast matters where
    // char is signed: bytes from 0x80 up would otherwise be negative and be refused as well.
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return "";
  }
  // For 7 days "/list?id=1" becomes "/list?id=1&days=7", and "/list" becomes "/list?days=7".
  return path + (path.find('?') == std::string::npos ? "?" : "&") + "days=" + std::to_string(days);
}

RouterCallListFetch FetchRouterCallList(const RouterAccess& access, int days, int timeoutMs) {
  HttpClient client(access.host, access.port, access.user, access.password);
  client.timeoutMs = timeoutMs;
  const std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
      "<u:GetCallList xmlns:u=\"" +
      std::string(kOnTelService) + "\"></u:GetCallList></s:Body></s:Envelope>";
  const std::string headers =
      "Content-Type: text/xml; charset=\"utf-8\"\r\nSOAPAction: \"" + std::string(kOnTelService) + "#GetCallList\"\r\n";
  RouterCallListFetch fetch;
  const HttpAnswer action = client.Request("POST", kOnTelControl, headers, body);
  if (action.outcome != HttpAnswer::Outcome::Answered || action.status != 200) {
    fetch.outcome = Failure(action);
    return fetch;
  }
  const std::string path = CallListPath(ElementText(action.body, "NewCallListURL"), days);
  if (path.empty()) {
    fetch.outcome = RouterCallListFetch::Outcome::NoCallList;
    return fetch;
  }
  HttpAnswer list = client.Request("GET", path, "", "");
  if (list.outcome != HttpAnswer::Outcome::Answered || list.status != 200) {
    fetch.outcome = Failure(list);
    return fetch;
  }
  fetch.outcome = RouterCallListFetch::Outcome::Fetched;
  fetch.xml = std::move(list.body);
  return fetch;
}

std::string FetchFailureText(const RouterCallListFetch& fetch, const std::string& where) {
  using O = RouterCallListFetch::Outcome;
  switch (fetch.outcome) {
    case O::WrongPassword:
      return "Der Router " + where +
             " nimmt Benutzername und Kennwort nicht an.\rDer Benutzer braucht das Recht "
             "\"Sprachnachrichten, Faxnachrichten, FRITZ!App Fon und Anrufliste\".";
    case O::NoName:
      return "Der Name " + where + " ist unbekannt.";
    case O::Unreachable:
      return "Der Router " + where +
             " ist nicht erreichbar.\rIst im Router \"Zugriff für Anwendungen zulassen\" eingeschaltet?";
    case O::NoCallList:
      return "Der Router " + where + " gibt keine Anrufliste heraus.";
    case O::TooLarge:
      return "Die Anrufliste des Routers " + where + " ist zu groß.";
    case O::NoAnswer:
    case O::Fetched:
      break;
  }
  return "Der Router " + where + " antwortet nicht.";
}

}  // namespace kl
