// The simulated adapter board and its EEPROM, driven register by register by
// a bare bit-banging master in this file: the pin contract, the chip's side
// of each transaction, its write cycle and failures, the port's modes, the
// options, and the VCD trace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "i2c_adapter.h"

namespace {

using devices::AdapterBoard;
using devices::AdapterOptions;

// Parses an option string for a test board; a parse failure fails the test with the parser's
// message but still hands back default options, so the test goes on and reports its own checks
// too.
AdapterOptions Options(const std::string& text) {
    std::string error;
    const auto options = devices::ParseAdapterOptions(text, error);
    EXPECT_TRUE(options.has_value()) << error;
    return options.value_or(AdapterOptions{});
}

// Drives the board's registers the way the adapter's contract says, without delays.
class Master {
public:
    // Holds a reference to the board, so the board must outlive the Master; every line change goes
    // straight to the board's registers with no settling time.
    explicit Master(AdapterBoard& board) : b_(board) {}

    // Bit 7 of the data register pulls SDA low when set, so "high" clears it and lets the line
    // float up; the other data bits, such as the LED bit 0x40, are kept as read back.
    void sda(bool level) {
        b_.writeData(static_cast<std::uint8_t>(level ? (b_.data() & ~0x80) : (b_.data() | 0x80)));
    }
    // Unlike SDA, control bit 0x08 set means SCL high and clear means pulled low.
    void scl(bool level) {
        b_.writeControl(
            static_cast<std::uint8_t>(level ? (b_.control() | 0x08) : (b_.control() & ~0x08)));
    }
    // Reads the line as the board sees it, so a chip holding SDA low shows as low even while this
    // master has released it.
    bool sdaLevel() const { return (b_.status() & 0x80) != 0; }

    // Both lines are raised first so the falling SDA edge happens with SCL high, which is the
    // start condition; SCL is then left low for the first data bit.
    void start() {
        sda(true);
        scl(true);
        sda(false);
        scl(false);
    }
    // SDA must be low before SCL rises so that its rise with SCL high is a stop and not data; the
    // bus is left with both lines high.
    void stop() {
        sda(false);
        scl(true);
        sda(true);
    }
    // Sends MSB first, changing SDA only while SCL is low, then releases SDA for a ninth clock and
    // samples it while SCL is high: a low line is the acknowledge.
    bool write(std::uint8_t byte) {
        for (int bit = 7; bit >= 0; --bit) {
            sda(((byte >> bit) & 1) != 0);
            scl(true);
            scl(false);
        }
        sda(true);
        scl(true);
        const bool ack = !sdaLevel();
        scl(false);
        return ack;
    }
    // Releases SDA so the chip can drive it, shifts in eight bits MSB first while SCL is high,
    // then pulls SDA low on the ninth clock to acknowledge (ack true) or leaves it high to end the
    // read, and finally releases it again.
    std::uint8_t read(bool ack) {
        std::uint8_t byte = 0;
        sda(true);
        for (int bit = 0; bit < 8; ++bit) {
            scl(true);
            byte = static_cast<std::uint8_t>((byte << 1) | (sdaLevel() ? 1 : 0));
            scl(false);
        }
        sda(!ack);
        scl(true);
        scl(false);
        sda(true);
        return byte;
    }

    // Byte write and random read with the address bytes a chip of this kind takes.
    bool writeCell(std::uint8_t device, std::vector<std::uint8_t> address, std::uint8_t value) {
        // The && stops sending after the first unanswered byte, but the stop is still sent so the
        // bus ends idle.
        start();
        bool ok = write(device);
        for (std::uint8_t a : address) ok = ok && write(a);
        ok = ok && write(value);
        stop();
        return ok;
    }
    // A random read is a dummy write of the address bytes, a repeated start with the read bit set,
    // and one byte not acknowledged so the chip stops sending.
    std::optional<std::uint8_t> readCell(std::uint8_t device, std::vector<std::uint8_t> address) {
        start();
        bool ok = write(device);
        for (std::uint8_t a : address) ok = ok && write(a);
        if (!ok) return std::nullopt;
        start();
        if (!write(static_cast<std::uint8_t>(device | 1))) return std::nullopt;
        const std::uint8_t v = read(false);
        stop();
        return v;
    }

private:
    AdapterBoard& b_;
};

// Status bits seen here: 0x80 follows SDA, 0x08 follows SCL and 0x20 is set while the board is
// present, so 0x80|0x20|0x08 gives the idle 0xA8.
TEST(AdapterPins, RegistersMoveTheLinesAsTheBoardIsWired) {
    AdapterBoard board(Options("chip=none"));
    EXPECT_EQ(board.status(), 0xA8) << "both lines high and the board present";
    board.writeData(0x80);
    EXPECT_FALSE(board.sda());
    EXPECT_EQ(board.status() & 0x80, 0);
    board.writeControl(0x04);  // select-in bit clear: SCL pulled low
    EXPECT_FALSE(board.scl());
    EXPECT_EQ(board.status() & 0x08, 0);
    board.writeData(0x40);  // LED on, SDA released
    EXPECT_TRUE(board.ledOn());
    EXPECT_TRUE(board.sda());
    EXPECT_EQ(board.status(), 0xA0);
}

// Writing 0x00 and 0x08 releases both lines, so any low line in status comes from the fault, not
// from the master.
TEST(AdapterPins, FaultsAndAMissingBoardShowOnTheStatusPins) {
    struct Case {
        const char* options;
        std::uint8_t status;  // with both lines released
    };
    const Case cases[] = {
        {"adapter=absent", 0x80},  // every status pin low; Busy reads inverted
        {"sda=stuck-low", 0x28},   //
        {"scl=stuck-low", 0xA0},   //
        {"sda=stuck-low,scl=stuck-low", 0x20},
    };
    for (const Case& c : cases) {
        AdapterBoard board(Options(c.options));
        board.writeData(0x00);
        board.writeControl(0x08);
        EXPECT_EQ(board.status(), c.status) << c.options;
    }
}

// The device byte already carries the upper cell address bits where the chip takes them from it,
// and address holds the bytes sent after it, high byte first.
struct ChipCase {
    const char* chip;
    std::uint32_t cell;
    std::uint8_t device;  // write direction
    std::vector<std::uint8_t> address;
};

// Lets gtest print a case as chip and cell in failure messages instead of raw bytes.
void PrintTo(const ChipCase& c, std::ostream* out) { *out << c.chip << " cell " << c.cell; }

class ChipTransactions : public ::testing::TestWithParam<ChipCase> {};

TEST_P(ChipTransactions, ByteWriteLandsInTheCellAndRandomReadReturnsIt) {
    const ChipCase& c = GetParam();
    // write-cycle=0 makes the chip answer again at once, so the read right after the write is not
    // refused as busy.
    AdapterBoard board(Options(std::string("write-cycle=0,chip=") + c.chip));
    Master master(board);
    board.startRecording();
    ASSERT_TRUE(master.writeCell(c.device, c.address, 0x5A));
    EXPECT_EQ(board.chip()->memory()[c.cell], 0x5A);
    EXPECT_EQ(board.chip()->bytesWritten(), 1u);
    EXPECT_EQ(master.readCell(c.device, c.address), 0x5A);

    // Two uppercase hex digits, the form BusText uses for bytes.
    auto hex = [](int byte) {
        char text[8];
        std::snprintf(text, sizeof text, "%02X", byte);
        return std::string(text);
    };
    std::string bytes;
    // Each address byte shows as acknowledged; for 24C02 cell 0xFF the whole text is "S A0+ FF+
    // 5A+ P S A0+ FF+ S A1+ 5A- P", the final byte marked "-" because readCell does not
    // acknowledge it.
    for (std::uint8_t a : c.address) bytes += " " + hex(a) + "+";
    const std::string dev = hex(c.device);
    const std::string devRead = hex(c.device | 1);
    devices::I2cDecoder decoder;
    decoder.feed(AdapterBoard::Lines(board.stopRecording()));
    EXPECT_EQ(devices::BusText(decoder.events()), "S " + dev + "+" + bytes + " 5A+ P S " + dev +
                                                      "+" + bytes + " S " + devRead + "+ 5A- P");
}

// Cell to device byte example: 24C16 cell 0x7FE has upper bits 0x7FE >> 8 = 7, shifted left by one
// gives 0x0E, so the device byte is 0xA0 | 0x0E = 0xAE and only 0xFE follows; 24C32 and 24C512
// take two address bytes and keep 0xA0.
INSTANTIATE_TEST_SUITE_P(Chips, ChipTransactions,
                         ::testing::Values(ChipCase{"24C01", 0x7F, 0xA0, {0x7F}},
                                           ChipCase{"24C02", 0xFF, 0xA0, {0xFF}},
                                           ChipCase{"24C04", 0x1A5, 0xA2, {0xA5}},
                                           ChipCase{"24C16", 0x7FE, 0xAE, {0xFE}},
                                           ChipCase{"24C16", 0x305, 0xA6, {0x05}},
                                           ChipCase{"24C32", 0xABC, 0xA0, {0x0A, 0xBC}},
                                           ChipCase{"24C512", 0xFFFF, 0xA0, {0xFF, 0xFF}}),
                         [](const ::testing::TestParamInfo<ChipCase>& info) {
                             // Names each instance by chip and decimal cell, such as 24C16_2046,
                             // which keeps the two 24C16 cases apart.
                             return std::string(info.param.chip) + "_" +
                                    std::to_string(info.param.cell);
                         });

// Only the address byte is sent, so the result is just whether the chip acknowledges it: 24C04
// answers 0xA2 but not 0xA4, 24C08 answers 0xA6 but not 0xA8, 24C32 answers only 0xA0, and neither
// 0xB0 nor the unshifted 0x50 is answered.
TEST(ChipAddressing, AnswersOnlyTheDeviceBytesItsAddressPinsAndSizeAllow) {
    struct Case {
        const char* chip;
        std::uint8_t device;
        bool answers;
    };
    const Case cases[] = {
        {"24C02", 0xA0, true},  {"24C02", 0xA2, false}, {"24C04", 0xA2, true},
        {"24C04", 0xA4, false}, {"24C08", 0xA6, true},  {"24C08", 0xA8, false},
        {"24C16", 0xAE, true},  {"24C32", 0xA0, true},  {"24C32", 0xA2, false},
        {"24C16", 0xB0, false}, {"24C16", 0x50, false},
    };
    for (const Case& c : cases) {
        AdapterBoard board(Options(std::string("chip=") + c.chip));
        Master master(board);
        master.start();
        EXPECT_EQ(master.write(c.device), c.answers) << c.chip << " " << int(c.device);
        master.stop();
    }
}

TEST(ChipAddressing, SequentialReadGoesOnAndPageWriteWrapsInItsPage) {
    AdapterBoard board(Options("chip=24C02,write-cycle=0"));
    Master master(board);
    // Three bytes from cell 6 of an 8-byte page: the third lands on cell 0 of that page.
    master.start();
    ASSERT_TRUE(master.write(0xA0));
    ASSERT_TRUE(master.write(0x06));
    for (std::uint8_t v : {0x11, 0x22, 0x33}) ASSERT_TRUE(master.write(v));
    master.stop();
    // Untouched cells read 0xFF, so memory[8] staying 0xFF shows the third byte wrapped back to
    // cell 0 of its page instead of running on.
    const auto& memory = board.chip()->memory();
    EXPECT_EQ(memory[6], 0x11);
    EXPECT_EQ(memory[7], 0x22);
    EXPECT_EQ(memory[0], 0x33);
    EXPECT_EQ(memory[8], 0xFF);
    master.start();
    ASSERT_TRUE(master.write(0xA0));
    ASSERT_TRUE(master.write(0x06));
    master.start();
    ASSERT_TRUE(master.write(0xA1));
    // Acknowledging each byte asks for the next; the last read is not acknowledged, which ends the
    // read.
    EXPECT_EQ(master.read(true), 0x11);
    EXPECT_EQ(master.read(true), 0x22);
    EXPECT_EQ(master.read(false), 0xFF);  // cell 8: sequential reads cross pages
    master.stop();
}

// A clock the test moves by hand, shared with the chip.
struct ManualClock {
    // Starts one hour after the clock's epoch rather than at it; the test only ever moves it
    // forward.
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    // The lambda reads now through this pointer, so each later change to now is what the chip sees
    // next.
    devices::EepromChip::Clock clock() {
        return [this] { return now; };
    }
};

// The first case has no write-cycle option, so the 5 ms in it is the chip's default cycle; the
// second sets 12 ms.
TEST(ChipWriteCycle, TheChipIgnoresItsAddressForItsTimedWriteCycleHoweverOftenAsked) {
    struct Case {
        const char* options;
        std::chrono::microseconds cycle;
    };
    for (const Case& c : {Case{"chip=24C02", std::chrono::milliseconds(5)},
                          Case{"chip=24C02,write-cycle=12", std::chrono::milliseconds(12)}}) {
        AdapterBoard board(Options(c.options));
        ManualClock time;
        board.chip()->setClock(time.clock());
        Master master(board);
        ASSERT_TRUE(master.writeCell(0xA0, {0x10}, 0x42));
        EXPECT_EQ(board.chip()->memory()[0x10], 0x42);
        // However many attempts a fast master makes, the cycle lasts its time.
        for (int attempt = 0; attempt < 50; ++attempt) {
            master.start();
            ASSERT_FALSE(master.write(0xA0)) << c.options << " attempt " << attempt;
        }
        // One microsecond short of the cycle the chip must still refuse its address; after the
        // last microsecond, exactly the full cycle, it answers again, so the cycle ends at its
        // length and not after it.
        time.now += c.cycle - std::chrono::microseconds(1);
        master.start();
        EXPECT_FALSE(master.write(0xA0)) << c.options << " just before the end";
        time.now += std::chrono::microseconds(1);
        EXPECT_FALSE(board.chip()->writeCycleRunning());
        master.start();
        EXPECT_TRUE(master.write(0xA0)) << c.options;
        master.stop();
    }
}

// Cell 0x100 comes from the two address bytes 0x01, 0x00; 0x11 and 0x22 are the data and are still
// acknowledged.
TEST(ChipWriteCycle, WithWriteProtectEveryByteIsAcknowledgedAndNoneStored) {
    AdapterBoard board(Options("chip=24C32,wp"));
    Master master(board);
    master.start();
    ASSERT_TRUE(master.write(0xA0));
    for (std::uint8_t b : {0x01, 0x00, 0x11, 0x22}) EXPECT_TRUE(master.write(b));
    master.stop();
    EXPECT_EQ(board.chip()->memory()[0x100], 0xFF);
    EXPECT_EQ(board.chip()->bytesWritten(), 0u);
    master.start();
    // Without write protect a stored byte would start the default cycle and this address would go
    // unanswered, so an acknowledge here shows no cycle began.
    EXPECT_TRUE(master.write(0xA0)) << "nothing stored, no write cycle";
    master.stop();
}

// With sda-held=N the chip keeps SDA low through N clocks, as if left partway through a read, and
// lets go only after the last of them.
TEST(ChipLeftInARead, HoldsSdaUntilClockedOutThenAnswersTheNextStart) {
    for (const int held : {1, 5, 9}) {
        AdapterBoard board(Options("chip=24C02,sda-held=" + std::to_string(held)));
        Master master(board);
        master.sda(true);
        EXPECT_FALSE(master.sdaLevel()) << held;
        for (int clock = 1; clock <= held; ++clock) {
            EXPECT_FALSE(master.sdaLevel()) << held << " before clock " << clock;
            master.scl(true);
            master.scl(false);
        }
        EXPECT_TRUE(master.sdaLevel()) << held;
        // After the stop the chip must be back to normal, so a random read of cell 0 returns the
        // erased 0xFF.
        master.stop();
        EXPECT_EQ(master.readCell(0xA0, {0}), 0xFF) << held;
    }
}

// The data byte is followed by a repeated start instead of a stop; the default cycle is in force,
// so the acknowledged address after it shows no write cycle was started.
TEST(ChipWriteCycle, AWriteCutShortByAStartIsNotStored) {
    AdapterBoard board(Options("chip=24C02"));
    Master master(board);
    master.start();
    ASSERT_TRUE(master.write(0xA0));
    ASSERT_TRUE(master.write(0x10));
    ASSERT_TRUE(master.write(0x42));
    master.start();
    EXPECT_TRUE(master.write(0xA0)) << "no write cycle started";
    master.stop();
    EXPECT_EQ(board.chip()->memory()[0x10], 0xFF);
}

// Cell 9, just below the failing cell, still reads back as erased.
TEST(ChipFailure, FromTheFailingCellOnTheChipAnswersNothing) {
    AdapterBoard board(Options("chip=24C02,fail-at=10"));
    Master master(board);
    EXPECT_EQ(master.readCell(0xA0, {9}), 0xFF);
    master.start();
    EXPECT_TRUE(master.write(0xA0));
    // Once the failing cell's address is sent the chip stops answering, and afterwards even its
    // device address gets no acknowledge, so readCell gives nothing.
    EXPECT_FALSE(master.write(10)) << "the failing cell's address";
    master.stop();
    EXPECT_TRUE(board.chip()->dead());
    EXPECT_EQ(master.readCell(0xA0, {0}), std::nullopt);
}

// With the ecp option the board has the extended control register: modes 1 to 5 map to the codes
// in codes, indexed by mode, and an unknown mode number leaves the mode as it was.
TEST(AdapterPort, ModesFollowTheExtendedControlRegisterWhereThereIsOne) {
    AdapterBoard ecp(Options("ecp"));
    EXPECT_EQ(ecp.mode(), lpt::kModeEcp);
    EXPECT_EQ(ecp.ecrModeCode(), 0b011);
    const std::uint8_t codes[] = {0, 0b000, 0b001, 0b100, 0b010, 0b011};
    for (int mode = 1; mode <= 5; ++mode) {
        ecp.setMode(mode);
        EXPECT_EQ(ecp.mode(), mode);
        EXPECT_EQ(ecp.ecrModeCode(), codes[mode]);
    }
    ecp.setMode(7);
    EXPECT_EQ(ecp.mode(), lpt::kModeEcp) << "no such mode: nothing changes";

    // mode=3 is the starting mode, kModeEpp here; without the extended register setMode changes
    // nothing and there is no register code to read.
    AdapterBoard plain(Options("mode=3"));
    plain.setMode(lpt::kModeSpp);
    EXPECT_EQ(plain.mode(), lpt::kModeEpp) << "without the register the mode stays as found";
    EXPECT_EQ(plain.ecrModeCode(), std::nullopt);
    EXPECT_EQ(AdapterBoard(Options("ecp,mode=2")).mode(), lpt::kModePs2);
}

TEST(AdapterOptionsText, GoodAndBadOptions) {
    std::string error;
    const auto all = devices::ParseAdapterOptions(
        "chip=24C512,adapter=absent,sda=stuck-low,scl=stuck-low,fail-at=0x10,write-cycle=7,wp,"
        "sda-held=3,ecp,"
        "mode=4,base=0x278,trace=x.vcd,fill=demo",
        error);
    ASSERT_TRUE(all) << error;
    EXPECT_EQ(all->chip, "24C512");
    EXPECT_FALSE(all->present);
    EXPECT_TRUE(all->sdaStuckLow && all->sclStuckLow && all->ecp && all->demoPattern);
    // fail-at and base accept hex, so 0x10 gives 16.
    EXPECT_EQ(all->failAt, 16u);
    EXPECT_EQ(all->writeCycleMs, 7);
    EXPECT_TRUE(all->writeProtect);
    EXPECT_EQ(all->sdaHeld, 3);
    EXPECT_EQ(all->mode, 4);
    EXPECT_EQ(all->base, 0x278);
    EXPECT_EQ(all->trace, "x.vcd");
    ASSERT_TRUE(devices::ParseAdapterOptions("", error)) << "defaults";

    // Values are case sensitive (24c16 is refused), flags such as wp and ecp take no value, and
    // every refusal must quote the offending item in the error text.
    for (const char* bad : {"chip=24C03", "chip=24c16", "adapter=maybe", "sda=high", "fail-at=x",
                            "write-cycle=-1", "write-cycle=x", "wp=1", "sda-held=-2", "ecp=1",
                            "mode=6", "base=70000", "trace=", "fill=x", "colour=blue"}) {
        error.clear();
        EXPECT_FALSE(devices::ParseAdapterOptions(bad, error)) << bad;
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
}

// The callback hands the test the board behind the port that OpenPortDevice opens, so the port's
// writes can be checked on the board.
TEST(AdapterBackend, SimNamesOpenAFreshBoardAndBadOptionsSayWhy) {
    std::shared_ptr<AdapterBoard> seen;
    devices::RegisterSimulatedAdapter([&](const auto& board) { seen = board; });
    lpt::OpenError error;
    auto port = lpt::OpenPortDevice("sim:chip=24C04,base=0x3BC", error);
    ASSERT_TRUE(port) << error.reason;
    ASSERT_TRUE(seen);
    EXPECT_EQ(port->baseAddress(), 0x3BC);
    // A 24C04 holds 512 bytes.
    EXPECT_EQ(seen->chip()->model().size, 512u);
    // Writing bit 0x40 through the port lights the LED on the same board the callback gave back.
    port->writeData(0x40);
    EXPECT_TRUE(seen->ledOn());

    EXPECT_FALSE(lpt::OpenPortDevice("sim:chip=24C99", error));
    EXPECT_EQ(error.code, EINVAL);
    EXPECT_NE(error.reason.find("chip=24C99"), std::string::npos);
    // A trace file that cannot be created fails the open itself, with ENOENT for a missing
    // directory.
    EXPECT_FALSE(lpt::OpenPortDevice("sim:trace=/nonexistent/dir/bus.vcd", error));
    EXPECT_EQ(error.code, ENOENT);
    // Registers an empty handler under the simulator's prefix in place of the one set up above,
    // whose callback refers to this test's local seen.
    lpt::RegisterBackend(devices::kSimulatedAdapterPrefix, {});
}

TEST(AdapterTrace, TheVcdFileHoldsWhatTheChipSawWithRisingTimes) {
    // The process id keeps the trace file name apart from other test runs writing to the same
    // temporary directory.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("adapter_" + std::to_string(::getpid()) + ".vcd"))
                                 .string();
    std::vector<AdapterBoard::Sample> recorded;
    {
        // The board is destroyed at the end of this block, before its trace file is read below.
        AdapterBoard board(Options("chip=24C16,trace=" + path));
        ManualClock time;
        board.chip()->setClock(time.clock());
        Master master(board);
        board.startRecording();
        master.writeCell(0xA4, {0x33}, 0x77);
        master.start();
        master.write(0xA4);  // busy
        // Advancing by exactly the default cycle ends it, so the next address is acknowledged.
        time.now += devices::EepromChip::kDefaultWriteCycle;
        master.start();
        master.write(0xA4);
        master.stop();
        EXPECT_EQ(master.readCell(0xA4, {0x33}), 0x77);
        recorded = board.stopRecording();
    }
    std::ifstream text(path);
    const std::string head((std::istreambuf_iterator<char>(text)), {});
    EXPECT_NE(head.find("$timescale 1 ns $end"), std::string::npos);
    EXPECT_NE(head.find("$var wire 1 ! SCL $end"), std::string::npos);
    EXPECT_NE(head.find("$var wire 1 \" SDA $end"), std::string::npos);

    const auto samples = devices::ReadVcd(path);
    std::filesystem::remove(path);
    // Samples must come in strictly increasing time order, with no two at the same time.
    for (std::size_t i = 1; i < samples.size(); ++i)
        ASSERT_LT(samples[i - 1].timeNs, samples[i].timeNs) << "sample " << i;
    devices::I2cDecoder fromFile, fromBoard;
    fromFile.feed(samples);
    fromBoard.feed(AdapterBoard::Lines(recorded));
    EXPECT_EQ(devices::BusText(fromFile.events()), devices::BusText(fromBoard.events()));
    // The busy poll appears as "S A4-" with no stop before the next start, and the read ends "77-"
    // because its last byte is not acknowledged.
    EXPECT_EQ(devices::BusText(fromFile.events()),
              "S A4+ 33+ 77+ P S A4- S A4+ P S A4+ 33+ S A5+ 77- P");
}

}  // namespace
