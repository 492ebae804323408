// Byte access to I/O ports: Out32 and Inp32 over the port space in use, which
// is the hardware or, for tests and demos, a simulated space in memory.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace portio {

using Port = std::uint16_t;

// A text for the user as its form, with %1 to %9 where its parts go, and the
// parts (UTF-8). A program shows it in its own language by translating the
// form (context "portio") and putting the same parts in.
struct Message {
    const char* form = "";
    std::vector<std::string> parts;
    // The form with its parts in place: the text in Russian.
    std::string text() const;
};

// A port that cannot be reached, or a setting that names no port space.
// what() is the message's text: it names the port and says how to get access.
class PortError : public std::runtime_error {
public:
    explicit PortError(Message message)
        : std::runtime_error(message.text()), message_(std::move(message)) {}
    const Message& message() const { return message_; }

private:
    Message message_;
};

// 65536 byte-wide I/O ports. Both calls throw PortError when the port cannot be reached.
class PortSpace {
public:
    virtual ~PortSpace() = default;
    virtual void write(Port port, std::uint8_t value) = 0;
    virtual std::uint8_t read(Port port) = 0;
};

// Writes the low 8 bits of value to the port; the upper bits are not significant.
void Out32(int port, int value);
// Reads the port; the byte is in the low 8 bits of the result.
int Inp32(int port);

// The environment variable that chooses the space: unset or empty for the
// hardware, "sim" or "sim:" followed by options for a simulated space.
inline constexpr const char* kSettingVariable = "BRINGUP_IOPORTS";

// The space Out32 and Inp32 use, chosen from the variable at the first access.
// A bad setting fails every access with its reason, so a program still starts.
PortSpace& CurrentPortSpace();
// Test use only: installs a space; nullptr chooses again from the variable at
// the next access.
void SetPortSpaceForTesting(PortSpace* space);

class PortSystem;

// The first thing main does, before anything reads the environment or starts
// a thread: chooses the space from the variable and, for the hardware, takes
// `ports` now, then gives up every privilege for good. A space in memory asks
// for no port at all. A process started with raised privileges (setcap, a
// set-id bit) has every BRINGUP_ variable ignored, since each names a file or
// a simulated space, and says so in one line on `err`. Returns false, having
// said why on `err`, where the privileges could not be given up: the program
// must not go on then.
bool TakePortsAndDropPrivileges(const char* program, std::initializer_list<Port> ports,
                                PortSystem& system, std::ostream& err);

// The space a setting names; throws PortError on a bad setting.
//   ""                       the hardware
//   "sim"                    ports in memory, all reading 0xFF as an empty bus does
//   "sim:120=0x5a,888=7"     ... with those ports preset (decimal or 0x-hex numbers)
//   "sim:log=-"              ... printing each write and read on stderr
//   "sim:log=/tmp/ports.log" ... appending them to that file
std::unique_ptr<PortSpace> PortSpaceFromSetting(std::string_view setting);

}  // namespace portio
