// A pseudo-terminal pair, raw on both sides: a simulated device drives the
// master, a program opens the slave as its serial port.
#pragma once

#include <string>

namespace devices {

class PtyPair {
public:
    // Throws std::system_error when no pty can be made.
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int masterFd() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }
    // Closes the master: the program's side sees its device vanish.
    void closeMaster();
    // The bit rate the program last set on the slave; 0 when it cannot be read.
    unsigned long slaveBaudRate() const;
    // The character frame the program last set on the slave.
    struct Frame {
        int dataBits = 8;
        char parity = 'N';  // N, E, O, M (mark) or S (space)
        int stopBits = 1;
    };
    // Throws std::system_error when the settings cannot be read.
    Frame slaveFrame() const;
    // Stops the slave's output as a line that takes no bytes would (the
    // program's writes wait for room), or lets it flow again. Throws
    // std::system_error when the pty refuses.
    void holdSlaveOutput(bool hold);
    // Drops what the master wrote that the slave's side has not read.
    void dropSlaveInput();

private:
    int master_ = -1;
    int slaveKeeper_ = -1;  // keeps the slave side alive between the program's opens
    std::string slavePath_;
};

}  // namespace devices
