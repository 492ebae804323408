// A real ser2net serving one device for a test: on free loopback ports, with
// a configuration file of its own, stopped with the object. The device gets
// three doors: RFC 2217 (what remote COMn names use), plain TCP, and telnet
// without RFC 2217.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <istream>
#include <string>

namespace testsupport {

class Ser2netServer {
public:
    // Throws std::runtime_error when ser2net cannot be started.
    explicit Ser2netServer(const std::string& devicePath);
    ~Ser2netServer();
    Ser2netServer(const Ser2netServer&) = delete;
    Ser2netServer& operator=(const Ser2netServer&) = delete;

    // rfc2217://127.0.0.1:PORT
    std::string url() const;
    int rfc2217Port() const { return rfc2217Port_; }
    int rawPort() const { return rawPort_; }
    int telnetPort() const { return telnetPort_; }

    // Stops the server (its connections drop) and starts it again on the same
    // ports. A server still there `grace` after SIGTERM is killed, and the
    // test fails with its log: a test must not hang on a server that hangs.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(5));
    void start();
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // What ser2net has written to its output so far.
    std::string log() const;

private:
    std::string dir_, config_, log_;
    int rfc2217Port_ = 0, rawPort_ = 0, telnetPort_ = 0;
    pid_t pid_ = -1;
};

// A loopback TCP port nobody listens on right now.
int FreeLoopbackPort();

// Whether the kernel's TCP table, as /proc/net/tcp reads, holds a socket
// that listens on the port and that the user `uid` owns. Another user's
// listener on a port just picked is not our server, however it answers.
bool ListensAs(std::istream& table, int port, uid_t uid);

}  // namespace testsupport
