// The chip operations on a kernel I2C adapter, through a stand-in for the
// i2c-dev device with the strict simulated chip on its bus: whole chips
// written, checked and read, what goes over the lines, an adapter that offers
// only SMBus, limits a message's length or refuses a form of transfer, and
// every failure in the words the user sees.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "chips.h"
#include "i2c_dev_standin.h"
#include "i2c_dev_transport.h"
#include "i2c_trace.h"
#include "qt_printers.h"
#include "silent_transfer_view.h"
#include "transfers.h"
#include "write_guard.h"

namespace {

using devices::I2cDevStandIn;
using eeprog::I2cDevTransport;

const QString kError = QStringLiteral("Ошибка!");
const QString kBusError = QStringLiteral("Ошибка шины!");
const QString kNoDeviceAck =
    QStringLiteral("Нет подтверждения о приеме устройством его адреса (Slave адреса)!");
const QString kReadFailed = QStringLiteral("Ошибка чтения байта!");
const QString kWriteFailed = QStringLiteral("Ошибка записи байта!");
const QString kPollingTimedOut =
    QStringLiteral("Устройство не завершило запись за 50 мс. Поллинг отменен!");
const QString kTimedOut = QStringLiteral("Адаптер I2C не дождался шины: истекло время ожидания!");
const QString kArbitration =
    QStringLiteral("Адаптер I2C потерял арбитраж: шину занял другой ведущий!");
const QString kTwoByteRefused = QStringLiteral(
    "Этот адаптер умеет только SMBus и не может адресовать микросхемы с "
    "2-байтовым адресом (24C32 и больше)!");

// Everything an operation showed: failures and outcomes, in order.
class Log : public testsupport::SilentTransferView {
public:
    void showError(const QString& text, const QString& caption) override {
        shown << caption + ": " + text;
    }
    void showResult(const QString& text, const QString& caption) override {
        shown << caption + ": " + text;
    }
    // Asks to stop once this many questions have been asked.
    bool stopRequested() override { return stopAfter >= 0 && asked++ >= stopAfter; }
    bool askYesNo(const QString& text, const QString& caption) override {
        shown << caption + ": " + text;
        return yes;
    }
    QStringList shown;
    int stopAfter = -1;
    int asked = 0;
    bool yes = false;  // the answer to a question
};

class I2cDev : public ::testing::Test {
protected:
    I2cDev() {
        devices::RegisterI2cDevStandIn(
            [this](const std::shared_ptr<I2cDevStandIn>& d) { standIn = d; });
    }
    ~I2cDev() override { i2cdev::RegisterBackend(devices::kI2cDevStandInPrefix, {}); }

    void open(const std::string& options) {
        transport = I2cDevTransport::Open("sim:" + options, log, found);
        ASSERT_TRUE(transport) << found.error.toStdString();
    }
    eeprog::ChipGeometry geometry(const char* name) const {
        const auto chip = eeprog::ChipNamed(QString::fromLatin1(name)).value();
        return {chip.LastAddr, eeprog::AddrBytesFor(chip.LastAddr), chip.PageSize};
    }
    std::vector<std::uint8_t>& memory() { return standIn->board().chip()->memory(); }
    // What the bus carried meanwhile, as "S A0+ 05+ ... P".
    std::string traffic(const std::function<void()>& run) {
        standIn->board().startRecording();
        run();
        devices::I2cDecoder decoder;
        decoder.feed(devices::AdapterBoard::Lines(standIn->board().stopRecording()));
        return devices::BusText(decoder.events());
    }

    Log log;
    eeprog::I2cDevStartUp found;
    std::shared_ptr<I2cDevStandIn> standIn;
    std::unique_ptr<I2cDevTransport> transport;
};

std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::mt19937 random(static_cast<unsigned>(size));
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

struct WholeChip {
    const char* chip;
    const char* adapter;  // further stand-in options
};

// Written a page at a time, checked by reading back, read again into a fresh
// buffer and compared: the chip ends up holding the dump, and nothing is
// reported. An adapter whose messages are shorter than a page and a read
// gets both in pieces.
TEST_F(I2cDev, WholeChipsAreWrittenCheckedReadAndCompared) {
    for (const WholeChip& c :
         {WholeChip{"24C02", ""}, WholeChip{"24C16", ""}, WholeChip{"24C512", ""},
          WholeChip{"24C16", ",smbus-only"}, WholeChip{"24C64", ",max-msg=20"}}) {
        SCOPED_TRACE(std::string(c.chip) + c.adapter);
        log.shown.clear();
        ASSERT_NO_FATAL_FAILURE(open(std::string("chip=") + c.chip + c.adapter));
        const auto chip = geometry(c.chip);
        const std::vector<std::uint8_t> dump = Pattern(chip.LastAddr + 1u);
        eeprog::WriteChip(*transport, chip, eeprog::TransferMode::Pages, dump, log);
        EXPECT_EQ(standIn->board().chip()->bytesWritten(), dump.size());
        EXPECT_TRUE(memory() == dump);
        std::vector<std::uint8_t> read(dump.size(), 0xFF);
        eeprog::ReadChip(*transport, chip, eeprog::TransferMode::Pages, read, log);
        EXPECT_TRUE(read == dump);
        eeprog::CompareChip(*transport, chip, eeprog::TransferMode::Pages, dump, log);
        EXPECT_EQ(log.shown, QStringList{"Результат сравнения!: Сравнение успешно!"});
    }
}

TEST_F(I2cDev, APageIsOneMessageAndAReadOneCombinedTransfer) {
    ASSERT_NO_FATAL_FAILURE(open("chip=24C16"));
    const std::uint8_t page[] = {0x11, 0x22, 0x33};
    // Device byte with the block bits, the cell, the data, then the polls
    // (zero-length writes) until the chip has stored the page.
    const std::string write = traffic([&] { transport->writePage(0xA6, 0x10, page, 3, false); });
    EXPECT_EQ(write.substr(0, 22), "S A6+ 10+ 11+ 22+ 33+ ");
    EXPECT_TRUE(write.size() > 22 && write.substr(write.size() - 7) == "S A6+ P") << write;
    // The last byte is not acknowledged, so the chip lets go of SDA.
    const std::string read = traffic([&] {
        ASSERT_TRUE(transport->beginRead(0xA6, 0x10, false, 3));
        EXPECT_EQ(transport->readByte(), 0x11);
        EXPECT_TRUE(transport->nextByte());
        EXPECT_EQ(transport->readByte(), 0x22);
        EXPECT_TRUE(transport->nextByte());
        EXPECT_EQ(transport->readByte(), 0x33);
        transport->endRead();
    });
    EXPECT_EQ(read, "S A6+ 10+ S A7+ 11+ 22+ 33- P");
    EXPECT_TRUE(log.shown.isEmpty()) << log.shown.join('\n').toStdString();
}

TEST_F(I2cDev, AnSmbusOnlyAdapterReadsInBlocksAndRefusesTwoAddressBytes) {
    ASSERT_NO_FATAL_FAILURE(open("chip=24C16,smbus-only"));
    EXPECT_TRUE(transport->smbusOnly());
    const std::string read = traffic([&] {
        ASSERT_TRUE(transport->beginRead(0xA0, 0, false, 40));
        for (int i = 1; i < 40; ++i) ASSERT_TRUE(transport->nextByte());
        transport->endRead();
    });
    // 32 bytes, then the other 8 from their own address.
    EXPECT_EQ(read.find("S A0+ 00+ S A1+ "), 0u);
    EXPECT_NE(read.find("P S A0+ 20+ S A1+ "), std::string::npos) << read;

    ASSERT_NO_FATAL_FAILURE(open("chip=24C32,smbus-only"));
    const auto chip = geometry("24C32");
    const std::vector<std::uint8_t> dump = Pattern(chip.LastAddr + 1u);
    std::vector<std::uint8_t> buffer(dump.size(), 0xFF);
    eeprog::ReadChip(*transport, chip, eeprog::TransferMode::Pages, buffer, log);
    eeprog::WriteChip(*transport, chip, eeprog::TransferMode::Pages, dump, log);
    EXPECT_EQ(log.shown,
              (QStringList{kError + ": " + kTwoByteRefused, kError + ": " + kReadFailed,
                           kError + ": " + kTwoByteRefused, kError + ": " + kWriteFailed}));
    EXPECT_EQ(standIn->board().chip()->bytesWritten(), 0u);
    EXPECT_EQ(standIn->calls(), 1u) << "only the functions were asked for";
}

// A read stopped inside a piece leaves nothing under way: the bus is free
// and the next read starts from cell 0 as usual.
TEST_F(I2cDev, AStoppedReadLeavesTheBusFree) {
    ASSERT_NO_FATAL_FAILURE(open("chip=24C512,fill=demo"));
    const auto chip = geometry("24C512");
    std::vector<std::uint8_t> buffer(chip.LastAddr + 1u, 0x00);
    log.stopAfter = 1500;
    eeprog::ReadChip(*transport, chip, eeprog::TransferMode::Pages, buffer, log);
    EXPECT_EQ(log.shown, QStringList{QStringLiteral(
                             "Остановлено!: Чтение остановлено на адресе 05DDH. Ячейки до него "
                             "считаны в буфер, остальные не изменены.")});
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 0x5DD, memory().begin()));
    EXPECT_EQ(buffer[0x5DD], 0x00);
    EXPECT_TRUE(standIn->board().scl() && standIn->board().sda());
    log.shown.clear();
    log.stopAfter = -1;
    eeprog::CompareChip(*transport, chip, eeprog::TransferMode::Pages, memory(), log);
    EXPECT_EQ(log.shown, QStringList{"Результат сравнения!: Сравнение успешно!"});
}

struct Failure {
    const char* options;
    const char* operation;  // read, write or probe
    QStringList shown;
};

// Ioctl calls the adapter refused, during run: every one that reached the bus
// ended with a STOP of its own.
int Refused(I2cDevStandIn& d, const std::string& traffic, std::uint64_t callsBefore) {
    int stops = 0;
    for (std::size_t at = traffic.find('P'); at != std::string::npos;
         at = traffic.find('P', at + 1))
        ++stops;
    return static_cast<int>(d.calls() - callsBefore) - stops;
}

struct Form {
    const char* options;
    std::vector<std::string> written;  // messages of the page write, in order
    std::string poll;                  // the last poll, which the chip acknowledged
    std::string read;
};

// A form the adapter refuses is asked again in one it takes, and that one is
// kept: the second time round nothing is refused.
TEST_F(I2cDev, AFormTheAdapterRefusesIsAskedInOneItTakes) {
    const Form forms[] = {
        {"no-zero-len", {"S A0+ 10+ 11+ 22+ P"}, "S A0+ 10+ P", "S A0+ 10+ S A1+ 11+ 22- P"},
        {"no-zero-len,refuse-with=einval",
         {"S A0+ 10+ 11+ 22+ P"},
         "S A0+ 10+ P",
         "S A0+ 10+ S A1+ 11+ 22- P"},
        {"no-comb", {"S A0+ 10+ 11+ 22+ P"}, "S A0+ P", "S A0+ 10+ P S A1+ 11+ 22- P"},
        {"no-comb,refuse-with=einval",
         {"S A0+ 10+ 11+ 22+ P"},
         "S A0+ P",
         "S A0+ 10+ P S A1+ 11+ 22- P"},
        {"max-write=2,max-read=1,refuse-with=einval",
         {"S A0+ 10+ 11+ P", "S A0+ 11+ 22+ P"},
         "S A0+ P",
         "S A0+ 10+ S A1+ 11- P S A0+ 11+ S A1+ 22- P"},
    };
    const std::uint8_t page[] = {0x11, 0x22};
    for (const Form& f : forms) {
        SCOPED_TRACE(f.options);
        ASSERT_NO_FATAL_FAILURE(open(std::string("chip=24C02,") + f.options));
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            std::uint64_t calls = standIn->calls();
            const std::string write = traffic(
                [&] { EXPECT_TRUE(transport->writePage(0xA0, 0x10, page, sizeof page, false)); });
            std::size_t at = 0;
            for (const std::string& message : f.written) {
                at = write.find(message, at);
                EXPECT_NE(at, std::string::npos) << write;
            }
            EXPECT_EQ(write.substr(write.size() - std::strlen(f.poll.c_str())), f.poll) << write;
            if (round == 1) {
                EXPECT_EQ(Refused(*standIn, write, calls), 0) << write;
            }
            calls = standIn->calls();
            const std::string read = traffic([&] {
                ASSERT_TRUE(transport->beginRead(0xA0, 0x10, false, 2));
                EXPECT_EQ(transport->readByte(), 0x11);
                EXPECT_TRUE(transport->nextByte());
                EXPECT_EQ(transport->readByte(), 0x22);
                transport->endRead();
            });
            EXPECT_EQ(read, f.read);
            if (round == 1) {
                EXPECT_EQ(Refused(*standIn, read, calls), 0) << read;
            }
        }
    }
    EXPECT_TRUE(log.shown.isEmpty()) << log.shown.join('\n').toStdString();
}

// Drivers that say "no acknowledge" in words of their own: while the chip
// finishes its write cycle that means "not yet" (anywhere else it stays the
// error it is: see the failures below).
TEST_F(I2cDev, OtherWordsForNoAcknowledgeMeanNotYetOnlyWhilePolling) {
    for (const char* nack : {"eio", "etimedout", "eproto"}) {
        SCOPED_TRACE(nack);
        log.shown.clear();
        ASSERT_NO_FATAL_FAILURE(open(std::string("chip=24C02,nack=") + nack));
        const auto chip = geometry("24C02");
        const std::vector<std::uint8_t> dump = Pattern(chip.LastAddr + 1u);
        eeprog::WriteChip(*transport, chip, eeprog::TransferMode::Pages, dump, log);
        EXPECT_TRUE(memory() == dump);
        EXPECT_TRUE(log.shown.isEmpty()) << log.shown.join('\n').toStdString();
    }
}

struct Through {
    const char* options;  // the adapter's, besides the chip
    bool yes;             // the user's answer, where asked
    // What the write and the read said, by how each message begins.
    std::vector<QString> shown;
    bool written;  // the chip holds the dump afterwards
};

// A whole chip written (with its check), then read, on each kind of adapter
// the stand-in plays: it works, or it says why it cannot and leaves the chip
// as it was. Each row prints what it did and how long it took.
TEST_F(I2cDev, AWholeChipThroughEveryKindOfAdapter) {
    const QString refused = kBusError + QStringLiteral(
                                            ": Адаптер I2C не принимает обращение к микросхеме "
                                            "даже в самом коротком виде");
    const QString ownBus = QStringLiteral(
        "Внимание!: Адаптер i2c-0 (SMBus I801 adapter at "
        "efa0) - собственная шина компьютера");
    const Through rows[] = {
        {"", false, {}, true},
        {"nack=eio", false, {}, true},
        {"nack=etimedout", false, {}, true},
        {"nack=eproto", false, {}, true},
        {"no-zero-len", false, {}, true},
        {"no-comb", false, {}, true},
        {"max-read=16", false, {}, true},
        {"max-write=10", false, {}, true},
        {"no-zero-len,no-comb,max-read=16,max-write=10,refuse-with=einval", false, {}, true},
        {"max-write=2", false, {refused, kError + ": " + kWriteFailed}, false},
        {"max-write=2,refuse-with=einval", false, {refused, kError + ": " + kWriteFailed}, false},
        {"bound=0x50:at24",
         false,
         {kError + ": Адрес 50H на адаптере i2c-0 занят драйвером ядра at24"},
         false},
        {"name=SMBus I801 adapter at efa0", false, {ownBus}, false},
        {"name=SMBus I801 adapter at efa0", true, {ownBus}, true},
    };
    const char* const chipName = "24C32";
    for (const Through& row : rows) {
        SCOPED_TRACE(row.options);
        log.shown.clear();
        log.yes = row.yes;
        ASSERT_NO_FATAL_FAILURE(open(std::string("chip=") + chipName + "," + row.options));
        const auto chip = geometry(chipName);
        const std::vector<std::uint8_t> dump = Pattern(chip.LastAddr + 1u);
        const std::vector<std::uint8_t> before = memory();
        const auto began = std::chrono::steady_clock::now();
        if (eeprog::MayWrite(transport->sysfs(), chip, log))
            eeprog::WriteChip(*transport, chip, eeprog::TransferMode::Pages, dump, log);
        const auto took = std::chrono::steady_clock::now() - began;
        if (row.written) {
            EXPECT_TRUE(memory() == dump);
        } else {
            EXPECT_TRUE(memory() == before);
            EXPECT_EQ(standIn->board().chip()->bytesWritten(), 0u);
        }
        std::vector<std::uint8_t> read(dump.size(), 0x5A);
        eeprog::ReadChip(*transport, chip, eeprog::TransferMode::Pages, read, log);
        EXPECT_TRUE(read == memory());
        ASSERT_EQ(log.shown.size(), row.shown.size()) << log.shown.join('\n').toStdString();
        for (std::size_t i = 0; i < row.shown.size(); ++i)
            EXPECT_TRUE(log.shown[static_cast<int>(i)].startsWith(row.shown[i]))
                << log.shown[static_cast<int>(i)].toStdString();
        std::printf("%s %-66s %-12s %lld ms\n", chipName, row.options,
                    row.written ? "written" : "not written",
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    }
}

TEST_F(I2cDev, FailuresAreReportedInTheUsersWords) {
    const Failure failures[] = {
        {"chip=none", "read", {kError + ": " + kNoDeviceAck, kError + ": " + kReadFailed}},
        {"chip=none", "write", {kError + ": " + kNoDeviceAck, kError + ": " + kWriteFailed}},
        {"chip=none,smbus-only",
         "read",
         {kError + ": " + kNoDeviceAck, kError + ": " + kReadFailed}},
        {"chip=none", "probe", {kError + ": Устройство НЕ откликнулось!"}},
        {"chip=24C02,fault=timeout",
         "read",
         {kBusError + ": " + kTimedOut, kError + ": " + kReadFailed}},
        {"chip=24C02,fault=arbitration",
         "write",
         {kBusError + ": " + kArbitration, kError + ": " + kWriteFailed}},
        {"chip=24C02,fault=timeout",
         "probe",
         {kBusError + ": " + kTimedOut, kError + ": Устройство НЕ откликнулось!"}},
        // A chip whose write cycle never ends within the polling bound.
        {"chip=24C02,write-cycle=60000",
         "write",
         {kError + ": " + kPollingTimedOut, kError + ": " + kWriteFailed}},
        {"chip=24C02,write-cycle=60000,smbus-only",
         "write",
         {kError + ": " + kPollingTimedOut, kError + ": " + kWriteFailed}},
        // Other drivers' words for no acknowledge.
        {"chip=none,nack=eio",
         "read",
         {kBusError + ": Ошибка адаптера I2C: Input/output error", kError + ": " + kReadFailed}},
        {"chip=none,nack=etimedout",
         "write",
         {kBusError + ": " + kTimedOut, kError + ": " + kWriteFailed}},
        {"chip=24C02,write-cycle=60000,nack=eproto",
         "write",
         {kError + ": " + kPollingTimedOut, kError + ": " + kWriteFailed}},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(std::string(f.options) + " " + f.operation);
        log.shown.clear();
        ASSERT_NO_FATAL_FAILURE(open(f.options));
        const auto chip = geometry("24C02");
        std::vector<std::uint8_t> buffer(chip.LastAddr + 1u, 0x5A);
        const std::string op = f.operation;
        if (op == "read")
            eeprog::ReadChip(*transport, chip, eeprog::TransferMode::Pages, buffer, log);
        else if (op == "write")
            eeprog::WriteChip(*transport, chip, eeprog::TransferMode::Pages, buffer, log);
        else
            eeprog::ProbeChip(*transport, log);
        EXPECT_EQ(log.shown, f.shown);
    }
}

TEST_F(I2cDev, AnAdapterThatDoesNotOpenSaysWhatToDo) {
    // Permission denied: how to join the group, and where the devices come from.
    EXPECT_FALSE(I2cDevTransport::Open("sim:refuse", log, found));
    EXPECT_TRUE(found.error.contains("sudo usermod -aG i2c $USER")) << found.error.toStdString();
    EXPECT_TRUE(found.error.contains("modprobe i2c-dev"));
    // A stand-in option that does not exist is named, with the ones that do.
    EXPECT_FALSE(I2cDevTransport::Open("sim:chip=24C99", log, found));
    EXPECT_TRUE(found.error.contains("'chip=24C99'") && found.error.contains("smbus-only"))
        << found.error.toStdString();

    // A missing device lists the adapters there are, by the kernel's names.
    QTemporaryDir sysfs;
    ASSERT_TRUE(sysfs.isValid());
    for (const auto& [node, name] :
         {std::pair{"i2c-3", "i915 gmbus dpb"}, std::pair{"i2c-0", "SMBus I801 adapter at efa0"}}) {
        QDir(sysfs.path()).mkdir(node);
        QFile file(sysfs.path() + "/" + node + "/name");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(name) + "\n");
    }
    const std::string missing = sysfs.path().toStdString() + "/no-such-i2c";
    EXPECT_FALSE(I2cDevTransport::Open(missing, log, found, sysfs.path().toStdString()));
    EXPECT_EQ(found.error,
              QStringLiteral("Нет адаптера I2C %1!\nАдаптеры I2C в системе:\n"
                             "/dev/i2c-0  SMBus I801 adapter at efa0\n/dev/i2c-3  i915 gmbus dpb")
                  .arg(QString::fromStdString(missing)));
    // None at all: the module is not loaded.
    QTemporaryDir empty;
    EXPECT_FALSE(I2cDevTransport::Open(missing, log, found, empty.path().toStdString()));
    EXPECT_TRUE(found.error.contains("modprobe i2c-dev")) << found.error.toStdString();
    EXPECT_TRUE(log.shown.isEmpty());
}

TEST_F(I2cDev, AdapterNumbersNameTheirDevices) {
    EXPECT_EQ(i2cdev::DevicePath("7"), "/dev/i2c-7");
    EXPECT_EQ(i2cdev::DevicePath("/dev/i2c-12"), "/dev/i2c-12");
    ASSERT_NO_FATAL_FAILURE(open("chip=24C02"));
    EXPECT_EQ(found.adapterName, QStringLiteral("Bringup simulated I2C adapter (parport)"));
}

}  // namespace
