#pragma once
// HTTP and HTTPS requests for the downloader: one request at a time on the calling thread,
// with the response's status and announced length handed over before its body, the body in
// chunks as it arrives, and a cancel flag another thread may raise.
//
// Only http and https are spoken, before and after redirects; certificates and host names are
// verified. A transfer that receives nothing for the stall limit ends as failed.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::inet {

enum class ProxyMode {
  kNone,    // a direct connection, whatever the environment says
  kSystem,  // the environment's proxy settings (http_proxy, https_proxy, no_proxy)
  kNamed,   // the proxy named by `proxy` ("host:port")
};

struct Settings {
  std::string user_agent;
  ProxyMode proxy_mode = ProxyMode::kSystem;
  std::string proxy;
  int connect_timeout_seconds = 30;
  // A transfer that receives no byte for this long ends as failed.
  int stall_seconds = 60;
  // Certificates to trust in place of the system's (tests); empty: the system's.
  std::string ca_file;
};

struct Request {
  std::string url;
  std::string method = "GET";  // "GET" or "POST"
  std::vector<std::string> headers;
  std::string body;  // sent with POST
};

// What receives the response. Either call may stop the transfer by returning false.
class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  // The final response's status (after redirects) and its Content-Length header as sent,
  // empty when it sent none. Called once, before any body bytes. The body is read to the end
  // of the connection whatever the length says: judging it is the sink's.
  virtual bool OnResponse(int status, const std::string& content_length) = 0;
  virtual bool OnBody(const char* bytes, size_t count) = 0;
};

enum class Outcome {
  kCompleted,   // the whole response arrived
  kStopped,     // the sink stopped it
  kCancelled,   // the cancel flag was raised
  kRefused,     // a scheme other than http or https, before or after a redirect, or a bad URL
  kFailed,      // connection, certificate, time limit or transfer failure
};

class Transport {
 public:
  virtual ~Transport() = default;
  virtual Outcome Perform(const Request& request, ResponseSink& sink, const std::atomic<bool>& cancel) = 0;
};

// The transport over the system's HTTP library.
std::unique_ptr<Transport> MakeTransport(const Settings& settings);

}  // namespace platform::inet
