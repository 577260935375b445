// The transport over libcurl's easy interface.
#include "platform/inet/inet.h"

#include <curl/curl.h>

#include <cctype>
#include <chrono>
#include <mutex>
#include <string_view>

namespace platform::inet {

namespace {

// Carries out one blocking HTTP or HTTPS request per Perform call through a libcurl easy handle
// made for that call. Perform checks the URL, fills the handle from the settings and the request,
// then runs it. During the run libcurl calls back on the same thread: OnHeader notes the length,
// OnWrite announces the response and passes on the body, and OnProgress watches for cancelling and
// stalls. The callbacks share one Transfer on Perform's stack, whose flags Perform afterwards
// turns into an Outcome.
void InitialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The prefix must be given in lower case, since only the text's characters are lowered before
// comparing.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

// True when the URL parses and names http or https.
bool SpeaksScheme(const std::string& url) {
  // With no flags set, libcurl guesses no scheme, so "example.com/x" fails to parse and is
  // refused.
  CURLU* parts = curl_url();
  if (parts == nullptr) return false;
  bool ok = false;
  char* scheme = nullptr;
  if (curl_url_set(parts, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parts, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme != nullptr) {
    // The view points into libcurl's string, so the comparison has to come before curl_free.
    const std::string_view s(scheme);
    ok = s == "http" || s == "https";
  }
  curl_free(scheme);
  curl_url_cleanup(parts);
  return ok;
}

struct Transfer {
  CURL* curl = nullptr;
  ResponseSink* sink = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  // Kept as text, unparsed, because judging it is left to the sink.
  std::string content_length;  // of the latest response's header block
  bool have_length = false;
  bool announced = false;
  bool stopped = false;
  bool stalled = false;
  // The stall watch: the bytes received when last seen growing, and when.
  curl_off_t last_received = -1;
  std::chrono::steady_clock::time_point last_growth = std::chrono::steady_clock::now();
  std::chrono::milliseconds stall_limit{60000};

  // Hands the final response's status and length to the sink once.
  bool Announce() {
    // OnWrite calls this for each chunk; after the first it only repeats whether the sink still
    // wants the transfer.
    if (announced) return !stopped;
    announced = true;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (!sink->OnResponse(static_cast<int>(status), have_length ? content_length : std::string())) stopped = true;
    return !stopped;
  }
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (StartsWithNoCase(line, "http/")) {
    // A new response (after a redirect or an interim one): its own headers count.
    t.content_length.clear();
    t.have_length = false;
  } else if (StartsWithNoCase(line, "content-length:")) {
    // The prefix is 15 characters long, so "Content-Length: 42\r\n" leaves " 42\r\n", trimmed to
    // "42".
    t.content_length = std::string(Trimmed(line.substr(15)));
    t.have_length = true;
  }
  return size * count;
}

size_t OnWrite(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  // Returning less than was offered makes libcurl abort with a write error; `stopped` stays false
  // here, which lets Perform tell a cancel from the sink's refusal.
  if (t.cancel->load(std::memory_order_relaxed)) return 0;
  if (!t.Announce()) return 0;
  if (!t.sink->OnBody(data, size * count)) {
    t.stopped = true;
    return 0;
  }
  return size * count;
}

// libcurl also calls this while no data arrives, so a cancel or a stall is noticed on a silent
// connection. A non-zero return aborts the transfer.
int OnProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.cancel->load(std::memory_order_relaxed)) return 1;
  const auto now = std::chrono::steady_clock::now();
  // The count starts at -1, so even a first report of 0 bytes counts as growth and starts the
  // clock from that call. With a 60 second limit, a count then stuck at 0 ends the transfer at the
  // first call 60 seconds or more later.
  if (received != t.last_received) {
    t.last_received = received;
    t.last_growth = now;
  } else if (now - t.last_growth >= t.stall_limit) {
    t.stalled = true;
    return 1;
  }
  return 0;
}

class CurlTransport final : public Transport {
 public:
  explicit CurlTransport(const Settings& settings) : settings_(settings) { InitialiseOnce(); }

  Outcome Perform(const Request& request, ResponseSink& sink, const std::atomic<bool>& cancel) override {
    if (!SpeaksScheme(request.url)) return Outcome::kRefused;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return Outcome::kFailed;
    Transfer t;
    t.curl = curl;
    t.sink = &sink;
    t.cancel = &cancel;
    curl_slist* headers = nullptr;
    for (const std::string& header : request.headers) headers = curl_slist_append(headers, header.c_str());

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings_.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, settings_.ca_file.c_str());
    // Keeps libcurl from using signals for its timeouts, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, settings_.user_agent.c_str());
    switch (settings_.proxy_mode) {
      case ProxyMode::kNone:
        curl_easy_setopt(curl, CURLOPT_PROXY, "");  // also ignores the environment's
        break;
      case ProxyMode::kNamed:
        curl_easy_setopt(curl, CURLOPT_PROXY, settings_.proxy.c_str());
        break;
      case ProxyMode::kSystem:
        break;
    }
    // Zero selects libcurl's built-in connect limit, not an unlimited wait.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings_.connect_timeout_seconds));
    t.stall_limit = std::chrono::seconds(settings_.stall_seconds);
    // The caller judges the announced length itself; each request is the connection's last.
    curl_easy_setopt(curl, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    headers = curl_slist_append(headers, "Connection: close");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (request.method == "POST") {
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      // The explicit size lets the body hold zero bytes. libcurl does not copy the body, so the
      // request must stay unchanged until the transfer ends.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    } else {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    // Progress calls are off by default; without this line OnProgress would never run.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(curl);
    Outcome outcome = Outcome::kFailed;
    // The order matters: an abort from a callback reaches here only as a general libcurl error, so
    // the flags are asked before the code. A transfer that had already stalled stays kFailed even
    // if the cancel flag is raised afterwards.
    if (cancel.load() && !t.stalled) {
      outcome = Outcome::kCancelled;
    } else if (t.stopped) {
      // A redirect to another scheme, such as ftp, also ends here, through the redirect protocol
      // list set above.
      outcome = Outcome::kStopped;
    } else if (code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT) {
      outcome = Outcome::kRefused;
    } else if (code == CURLE_OK) {
      // A response without a body has not been announced yet.
      outcome = t.Announce() ? Outcome::kCompleted : Outcome::kStopped;
    }
    curl_easy_cleanup(curl);
    // The handle only refers to the header list, so the list is freed after the transfer and the
    // handle are done.
    curl_slist_free_all(headers);
    return outcome;
  }

 private:
  // A copy, so the caller's settings need not outlive the transport.
  Settings settings_;
};

}  // namespace

std::unique_ptr<Transport> MakeTransport(const Settings& settings) {
  return std::make_unique<CurlTransport>(settings);
}

}  // namespace platform::inet
