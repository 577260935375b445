#pragma once
// A small HTTP server for tests, listening on 127.0.0.1 only, answering each path with the
// response the test scripted for it: any status, an announced length that is right, missing,
// shorter than the body or garbled, a redirect, a stall in the middle of the body, a slow body.
// Every request is recorded. Stop (or the destructor) ends stalls at once and joins every
// connection.
//
// ScopedTlsServer runs `openssl s_server` with a self-signed certificate for 127.0.0.1 made at
// test time, answering every GET with its status page.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct ScriptedResponse {
  int status = 200;
  std::string body;
  // The Content-Length header as sent; none when empty and `announce_length` is false.
  bool announce_length = true;
  std::string content_length;  // empty with announce_length: the body's true size
  std::string location;        // a Location header, for redirects
  // After this many body bytes the server stops sending for `stall_ms` (or until stopped).
  size_t stall_after = SIZE_MAX;
  int stall_ms = 0;
  // The body in pieces of this size, `chunk_delay_ms` apart; 0: all at once.
  size_t chunk = 0;
  int chunk_delay_ms = 0;

  // A body sent in pieces of `piece` bytes, `delay_ms` apart.
  static ScriptedResponse Trickle(std::string text, size_t piece, int delay_ms) {
    ScriptedResponse response;
    response.body = std::move(text);
    response.chunk = piece;
    response.chunk_delay_ms = delay_ms;
    return response;
  }
};

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

class HttpTestServer {
 public:
  HttpTestServer();
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  // The response to a path (without the query); unknown paths get 404.
  void Script(const std::string& path, ScriptedResponse response);
  std::string Url(const std::string& path_and_query) const;
  uint16_t port() const { return port_; }
  std::vector<RecordedRequest> Requests() const;
  void Stop();

 private:
  void AcceptLoop();
  void Serve(int connection);
  // Waits up to ms milliseconds, or until stopped; false when stopped.
  bool Pause(int ms);

  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  std::map<std::string, ScriptedResponse> script_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

class ScopedTlsServer {
 public:
  // Makes the key and certificate in `folder` and starts the server; ok() tells whether it runs.
  explicit ScopedTlsServer(const std::string& folder);
  ~ScopedTlsServer();
  bool ok() const { return pid_ > 0 && ready_; }
  uint16_t port() const { return port_; }
  const std::string& certificate() const { return certificate_; }

 private:
  int pid_ = -1;
  bool ready_ = false;
  uint16_t port_ = 0;
  std::string certificate_;
};

}  // namespace testsupport
