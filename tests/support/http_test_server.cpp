/*
 * Answers HTTP with one accepting thread and one thread per connection, which reads a single
 * request, records it, sends the scripted answer and closes. The listener is open before the
 * accepting thread starts, so a client may connect as soon as the constructor returns. One mutex
 * guards the script, the recorded requests and the list of connection threads, and the pauses in a
 * body wait on it too. Stopping wakes those pauses, ends the accepting thread, then joins the
 * connections, in that order. The TLS server is an openssl child process, polled until its port
 * takes a connection.
 */
#include "tests/support/http_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>

extern char** environ;

namespace testsupport {

namespace {

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a write to a closed peer
// into an error here; without it SIGPIPE would end the whole test program.
bool SendAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t sent = send(fd, bytes, count, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes += sent;
    count -= static_cast<size_t>(sent);
  }
  return true;
}

// The cast to unsigned char is needed because tolower is undefined for negative char values other
// than EOF.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Reads one request (head and body by its Content-Length); false when the peer went away.
bool ReadRequest(int fd, RecordedRequest& request) {
  std::string data;
  char buffer[4096];
  size_t head_end = std::string::npos;
  // The head may arrive in several pieces, so the blank line is searched for again after each one.
  // A head that passes 1 MiB without it is given up.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0 || data.size() > (1u << 20)) return false;
    data.append(buffer, static_cast<size_t>(got));
  }
  const std::string head = data.substr(0, head_end);
  size_t line_end = head.find("\r\n");
  const std::string first = head.substr(0, line_end);
  const size_t space = first.find(' ');
  const size_t space2 = first.find(' ', space + 1);
  // With no space at all, npos + 1 wraps to 0 and the second search also finds nothing, so both
  // cases end here.
  if (space == std::string::npos || space2 == std::string::npos) return false;
  request.method = first.substr(0, space);
  request.target = first.substr(space + 1, space2 - space - 1);
  size_t at = line_end == std::string::npos ? head.size() : line_end + 2;
  while (at < head.size()) {
    size_t end = head.find("\r\n", at);
    if (end == std::string::npos) end = head.size();
    const std::string line = head.substr(at, end - at);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      // For a blank value the search gives npos, and erasing that many characters leaves an empty
      // string. A header sent twice keeps its last value.
      value.erase(0, value.find_first_not_of(' '));
      request.headers[Lower(line.substr(0, colon))] = value;
    }
    at = end + 2;
  }
  // The last recv may have brought part of the body along with the head; that part counts towards
  // the wanted length below.
  request.body = data.substr(head_end + 4);
  const auto length = request.headers.find("content-length");
  const size_t wanted = length == request.headers.end() ? 0 : std::strtoul(length->second.c_str(), nullptr, 10);
  while (request.body.size() < wanted) {
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    request.body.append(buffer, static_cast<size_t>(got));
  }
  return true;
}

// Binds to port 0 so that the system picks a free port, reads the number back and releases it for
// the child process to bind.
uint16_t FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

bool Connects(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

// Starts a program found through PATH with its three standard streams on /dev/null. Gives its pid,
// which the caller must wait for, or -1 when it could not be started.
int Spawn(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int result = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return result == 0 ? pid : -1;
}

}  // namespace

HttpTestServer::HttpTestServer() {
  // Close-on-exec keeps the listener out of child processes such as openssl, which would otherwise
  // hold the port open after Stop.
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  // The address was bound with port 0, so the port chosen by the system is known only from here
  // on.
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  listen(listener_, 16);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

HttpTestServer::~HttpTestServer() { Stop(); }

void HttpTestServer::Script(const std::string& path, ScriptedResponse response) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_[path] = std::move(response);
}

std::string HttpTestServer::Url(const std::string& path_and_query) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path_and_query;
}

std::vector<RecordedRequest> HttpTestServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void HttpTestServer::Stop() {
  // Only the first call does the work; the destructor after an explicit Stop returns here.
  if (stopping_.exchange(true)) return;
  {
    // The flag is set without the mutex, so the lock is what prevents a lost wake-up: a pause that
    // has just seen the flag unset is already waiting by the time the notice goes out.
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_.notify_all();
  }
  // Wakes the thread blocked in accept4. The descriptor is closed only after the join, so its
  // number cannot be reused while that thread still accepts on it.
  shutdown(listener_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  close(listener_);
  std::vector<std::thread> connections;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // With the accepting thread gone no connection can be added. The threads are joined outside
    // the lock because Serve takes the same mutex.
    connections.swap(connections_);
  }
  for (std::thread& t : connections) t.join();
}

bool HttpTestServer::Pause(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return !stopped_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
}

void HttpTestServer::AcceptLoop() {
  while (!stopping_.load()) {
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      if (stopping_.load()) return;
      continue;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.emplace_back([this, connection] { Serve(connection); });
  }
}

void HttpTestServer::Serve(int connection) {
  // Limits each blocking receive or send to 10 seconds, so a silent client cannot hold up the join
  // in Stop for good.
  timeval limit{10, 0};
  setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  RecordedRequest request;
  if (!ReadRequest(connection, request)) {
    close(connection);
    return;
  }
  ScriptedResponse response;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
    // The query is cut off for the lookup: "/a?x=1" finds "/a". Without a question mark substr
    // takes the whole target.
    const auto found = script_.find(request.target.substr(0, request.target.find('?')));
    if (found == script_.end()) {
      response.status = 404;
      response.body = "not found";
    } else {
      // Copied, so that the slow sending below runs without the lock and a later Script call does
      // not change an answer under way.
      response = found->second;
    }
  }
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " Scripted\r\n";
  if (response.announce_length) {
    head += "Content-Length: " +
            (response.content_length.empty() ? std::to_string(response.body.size()) : response.content_length) + "\r\n";
  }
  if (!response.location.empty()) head += "Location: " + response.location + "\r\n";
  head += "Connection: close\r\n\r\n";
  bool ok = SendAll(connection, head.data(), head.size());
  const size_t chunk = response.chunk == 0 ? response.body.size() : response.chunk;
  size_t at = 0;
  while (ok && at < response.body.size()) {
    // A stall at 0 comes before the first body byte, and one at or past the body's end never
    // happens. It is then set to SIZE_MAX so that it happens once.
    if (at >= response.stall_after) {
      if (!Pause(response.stall_ms)) break;
      response.stall_after = SIZE_MAX;
    }
    size_t count = std::min(chunk, response.body.size() - at);
    // Cuts the piece short so that the stall falls on its exact byte: with 10 bytes, pieces of 4
    // and a stall at 6, the sends are 4, 2, stall, 4.
    if (response.stall_after > at) count = std::min(count, response.stall_after - at);
    ok = SendAll(connection, response.body.data() + at, count);
    at += count;
    if (response.chunk_delay_ms > 0 && at < response.body.size() && !Pause(response.chunk_delay_ms)) break;
  }
  shutdown(connection, SHUT_WR);
  close(connection);
}

ScopedTlsServer::ScopedTlsServer(const std::string& folder) {
  certificate_ = folder + "/server.pem";
  const std::string key = folder + "/server.key";
  const int maker = Spawn({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                           certificate_, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                           "subjectAltName=IP:127.0.0.1"});
  int status = 0;
  // On failure the pid stays -1, so ok() is false and the destructor has nothing to end.
  if (maker <= 0 || waitpid(maker, &status, 0) != maker || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return;
  port_ = FreeLoopbackPort();
  pid_ = Spawn({"openssl", "s_server", "-quiet", "-accept", "127.0.0.1:" + std::to_string(port_), "-cert",
                certificate_, "-key", key, "-www"});
  // The child needs time to open its port; up to 100 tries with 50 ms between them give it about 5
  // seconds.
  for (int i = 0; i < 100 && pid_ > 0 && !ready_; ++i) {
    ready_ = Connects(port_);
    if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

ScopedTlsServer::~ScopedTlsServer() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  // Collects the ended child, which would otherwise stay as a zombie until the test program exits.
  waitpid(pid_, &status, 0);
}

}  // namespace testsupport
