/*
 * Implements the test PortSystem: each call is appended to calls, and values written each way go
 * into their own map. Errors come from the public fields. Once dropPrivileges succeeds, new direct
 * grants and a first open of /dev/port are refused with EPERM. A /dev/port that was already open
 * keeps working after the drop. Reads and writes through /dev/port try the open themselves.
 */
#include "fake_port_system.h"

#include <cerrno>

namespace portio {

namespace {

// An unwritten port reads 0xFF.
std::uint8_t Value(const std::map<Port, std::uint8_t>& ports, Port port) {
    const auto found = ports.find(port);
    return found == ports.end() ? 0xFF : found->second;
}

}  // namespace

FakePortSystem FakePortSystem::Unprivileged() {
    FakePortSystem system;
    system.directError = EPERM;
    system.devPortError = EPERM;
    return system;
}

void FakePortSystem::record(const char* call, Port port) {
    calls.push_back(std::string(call) + " " + std::to_string(port));
}

// An open /dev/port stays usable after the drop; opening it does not.
int FakePortSystem::reachDevPort() {
    // Checking for an open device before checking the drop keeps an already open /dev/port usable
    // after the privileges are gone.
    if (devPortOpen_) return 0;
    if (dropped) return EPERM;
    // Only a successful attempt marks the device open; after a failure, each later call tries
    // again and gets the current error.
    devPortOpen_ = devPortError == 0;
    return devPortError;
}

int FakePortSystem::allowDirect(Port port) {
    record("allowDirect", port);
    // Every request is counted, whether it is granted or refused.
    ++directRequests;
    // A grant needs CAP_SYS_RAWIO at the moment it is asked for.
    return dropped ? EPERM : directError;
}

void FakePortSystem::outDirect(Port port, std::uint8_t value) {
    record("outDirect", port);
    directPorts[port] = value;
}

std::uint8_t FakePortSystem::inDirect(Port port) {
    record("inDirect", port);
    return Value(directPorts, port);
}

int FakePortSystem::openDevPort() {
    calls.push_back("openDevPort");
    return reachDevPort();
}

int FakePortSystem::writeDevPort(Port port, std::uint8_t value) {
    record("writeDevPort", port);
    const int error = reachDevPort();
    if (error == 0) devPorts[port] = value;
    return error;
}

int FakePortSystem::readDevPort(Port port, std::uint8_t& value) {
    record("readDevPort", port);
    const int error = reachDevPort();
    if (error == 0) value = Value(devPorts, port);
    return error;
}

std::string FakePortSystem::lockdownMode() {
    calls.push_back("lockdownMode");
    return lockdown;
}

bool FakePortSystem::startedPrivileged() {
    calls.push_back("startedPrivileged");
    return privileged;
}

int FakePortSystem::dropPrivileges() {
    calls.push_back("dropPrivileges");
    // A failed drop leaves dropped false, so accesses go on as before.
    if (dropError == 0) dropped = true;
    return dropError;
}

}  // namespace portio
