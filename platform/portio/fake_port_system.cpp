#include "fake_port_system.h"

#include <cerrno>

namespace portio {

namespace {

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

int FakePortSystem::allowDirect(Port) {
    ++directRequests;
    return directError;
}

void FakePortSystem::outDirect(Port port, std::uint8_t value) { directPorts[port] = value; }

std::uint8_t FakePortSystem::inDirect(Port port) { return Value(directPorts, port); }

int FakePortSystem::writeDevPort(Port port, std::uint8_t value) {
    if (devPortError == 0) devPorts[port] = value;
    return devPortError;
}

int FakePortSystem::readDevPort(Port port, std::uint8_t& value) {
    if (devPortError == 0) value = Value(devPorts, port);
    return devPortError;
}

std::string FakePortSystem::lockdownMode() { return lockdown; }

}  // namespace portio
