// The port probe's window over a simulated port space (and over a hardware
// space the system refuses): every action goes through the real controls.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "dialogs.h"
#include "fake_port_system.h"
#include "hardware_space.h"
#include "horizontal_scroll_bar.h"
#include "main_form.h"
#include "portio.h"
#include "simulated_space.h"
#include "widget_testing.h"

namespace {

// Tests run as root in CI, where the hardware space would reach real ports:
// whatever a test does not give a space of its own is simulated.
const bool kSimulatedByDefault = [] { return setenv(portio::kSettingVariable, "sim", 1) == 0; }();

using Access = portio::SimulatedPortSpace::Access;
using lptpoke::TForm1;

// The Russian read text without its number; each read check appends the decimal value it expects.
const QString kReadText = QStringLiteral("При последнем чтении из порта было значение ");

// Where a part of the scroll bar is drawn, as a user would aim at it.
QRect PartOf(QScrollBar* bar, QStyle::SubControl part) {
    // The option is filled from the bar's state at the time of the call, so each part's rectangle
    // matches where it is drawn after earlier moves have shifted the slider.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    if (bar->orientation() == Qt::Horizontal) option.state |= QStyle::State_Horizontal;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
}

// The members are built in declaration order, so the simulated space and the dialog recorder exist
// before the form and outlive it.
class PokeWindow : public testsupport::WindowTest {
protected:
    QWidget& window() override { return form_; }
    // A derived fixture passes its own space, and null means the fixture's ports_. The space is
    // installed before the form is shown and before any test acts.
    explicit PokeWindow(portio::PortSpace* space = nullptr) {
        portio::SetPortSpaceForTesting(space ? space : &ports_);
        form_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form_));
    }
    // Unsets the testing space so that it does not carry over into the next test.
    ~PokeWindow() override { portio::SetPortSpaceForTesting(nullptr); }

    lptpoke::HorizontalScrollBar* bar() {
        return control<lptpoke::HorizontalScrollBar>("ScrollBar1");
    }
    QString label(const char* name) { return control<QLabel>(name)->text(); }

public:
    // What a user does to the scroll bar; the table of moves below calls these.
    void clickPart(QStyle::SubControl part) {
        // Press and release together at the part's centre, so an arrow or a page area steps once.
        QTest::mouseClick(bar(), Qt::LeftButton, {}, PartOf(bar(), part).center());
    }
    void key(Qt::Key k) { QTest::keyClick(bar(), k); }

protected:
    // Puts the scroll bar at `position` and forgets the write that took.
    void startAt(int position) {
        // setValue emits valueChanged and writes port 888 when the position differs. Clearing
        // afterwards leaves writes() holding only what the move under test does.
        bar()->setValue(position);
        ports_.clearWrites();
    }
    std::vector<Access> writes() const { return ports_.writes(); }

    portio::SimulatedPortSpace ports_;
    ui::RecordingDialogs dialogs_;
    TForm1 form_;
};

TEST_F(PokeWindow, StartsWithTheGivenControlsAndWritesNothing) {
    EXPECT_EQ(form_.windowTitle(), QStringLiteral("Form1"));
    EXPECT_EQ(label("Label1"), QStringLiteral("0"));
    EXPECT_EQ(label("Label2"), QStringLiteral("0"));
    EXPECT_EQ(control<QPushButton>("Button1")->text(), QStringLiteral("Прочесть"));
    EXPECT_EQ(bar()->orientation(), Qt::Horizontal);
    EXPECT_EQ(bar()->minimum(), 0);
    EXPECT_EQ(bar()->maximum(), 255);
    EXPECT_EQ(bar()->value(), 0);
    QTest::qWait(0);  // anything queued at start-up has run
    EXPECT_TRUE(writes().empty());
    EXPECT_TRUE(dialogs_.messages().isEmpty());
}

// One move: the starting position, the user's action, and the single position it must write.
struct MoveCase {
    const char* name;
    int from;
    std::function<void(PokeWindow&)> move;
    int to;
};

void PrintTo(const MoveCase& c, std::ostream* out) { *out << c.name; }

class PokeMove : public PokeWindow, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(PokeMove, WritesTheNewPositionOnceAndShowsIt) {
    const MoveCase& c = GetParam();
    startAt(c.from);
    c.move(*this);
    // Exactly one write, to port 888 with the new byte, so no move may write a position in between
    // or the same one twice.
    EXPECT_EQ(writes(), (std::vector<Access>{{888, static_cast<std::uint8_t>(c.to)}}));
    EXPECT_EQ(bar()->value(), c.to);
    EXPECT_EQ(label("Label1"), QString::number(c.to));
    EXPECT_TRUE(dialogs_.messages().isEmpty());
}

auto Click(QStyle::SubControl part) {
    return [part](PokeWindow& w) { w.clickPart(part); };
}
auto Key(Qt::Key k) {
    return [k](PokeWindow& w) { w.key(k); };
}

// Page cases step by the form's page step of 16, so 100 − 16 = 84. The last case checks that an
// arrow at 254 reaches 255 and goes no further. Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(
    Actions, PokeMove,
    ::testing::Values(MoveCase{"RightArrow", 0, Click(QStyle::SC_ScrollBarAddLine), 1},
                      MoveCase{"LeftArrow", 10, Click(QStyle::SC_ScrollBarSubLine), 9},
                      MoveCase{"PageRight", 0, Click(QStyle::SC_ScrollBarAddPage), 16},
                      MoveCase{"PageLeft", 100, Click(QStyle::SC_ScrollBarSubPage), 84},
                      MoveCase{"KeyRight", 0, Key(Qt::Key_Right), 1},
                      MoveCase{"KeyLeft", 10, Key(Qt::Key_Left), 9},
                      MoveCase{"KeyDown", 0, Key(Qt::Key_Down), 1},
                      MoveCase{"KeyUp", 10, Key(Qt::Key_Up), 9},
                      MoveCase{"KeyPageDown", 0, Key(Qt::Key_PageDown), 16},
                      MoveCase{"KeyPageUp", 100, Key(Qt::Key_PageUp), 84},
                      MoveCase{"KeyHome", 100, Key(Qt::Key_Home), 0},
                      MoveCase{"KeyEndIsTheRightEnd", 0, Key(Qt::Key_End), 255},
                      MoveCase{"ArrowAtTheRightEnd", 254, Click(QStyle::SC_ScrollBarAddLine), 255}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

TEST_F(PokeWindow, DraggingToTheRightEndWritesEachNewPositionEndingWith255) {
    // The drag grabs the slider's centre and moves right in steps of 7 pixels to 20 pixels past
    // the bar's width, so it runs off the right end and must stop at 255.
    const QPoint handle = PartOf(bar(), QStyle::SC_ScrollBarSlider).center();
    const int beyondEnd = bar()->width() + 20;
    QTest::mousePress(bar(), Qt::LeftButton, {}, handle);
    for (int x = handle.x(); x <= beyondEnd; x += 7) QTest::mouseMove(bar(), {x, handle.y()});
    QTest::mouseRelease(bar(), Qt::LeftButton, {}, {beyondEnd, handle.y()});

    const std::vector<Access> written = writes();
    ASSERT_GE(written.size(), 2u) << "a drag across the bar passes several positions";
    EXPECT_EQ(written.back(), (Access{888, 255}));
    EXPECT_EQ(label("Label1"), QStringLiteral("255"));
    // The values must rise strictly, since a one-way drag passes each new position once and never
    // writes one again.
    for (std::size_t i = 1; i < written.size(); ++i) {
        EXPECT_EQ(written[i].port, 888);
        EXPECT_GT(written[i].value, written[i - 1].value) << "position written twice or backwards";
    }
}

TEST_F(PokeWindow, HeldArrowKeepsRepeatingWhileThePortTakesTheWrites) {
    const QPoint arrow = PartOf(bar(), QStyle::SC_ScrollBarAddLine).center();
    QTest::mousePress(bar(), Qt::LeftButton, {}, arrow);
    // held is already true right after the press, while the arrow is set to repeat.
    EXPECT_TRUE(bar()->held());
    // The press writes 1 and the repeat timer adds more. The third write must be 3, so each repeat
    // steps by exactly one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return writes().size() >= 3; }, 5000))
        << "the held arrow repeats";
    QTest::mouseRelease(bar(), Qt::LeftButton, {}, arrow);
    EXPECT_EQ(writes()[2], (Access{888, 3}));
}

// Each move aims at the position already held: setValue(37) at 37, Left, Home and the left arrow
// at 0, Right, End and the right arrow at 255. None of them changes the value, so nothing is
// written.
TEST_F(PokeWindow, SamePositionAgainWritesNothing) {
    startAt(37);
    bar()->setValue(37);
    startAt(0);
    key(Qt::Key_Left);
    key(Qt::Key_Home);
    clickPart(QStyle::SC_ScrollBarSubLine);
    startAt(255);
    key(Qt::Key_Right);
    key(Qt::Key_End);
    clickPart(QStyle::SC_ScrollBarAddLine);
    EXPECT_TRUE(writes().empty());
    // startAt(255) still ran the change handler, so the label shows 255 although its write was
    // cleared.
    EXPECT_EQ(label("Label1"), QStringLiteral("255"));
}

TEST_F(PokeWindow, ReadShowsTheByteOfPort120WithItsText) {
    // The neighbouring ports hold other values, so reading the wrong port would show a wrong
    // number.
    ports_.preset(888, 0x11);
    ports_.preset(889, 0x22);
    const struct {
        std::uint8_t held;
        const char* shown;
    } cases[] = {{0xFF, "255"}, {0x00, "0"}, {0x5A, "90"}};
    for (const auto& c : cases) {
        ports_.preset(120, c.held);
        control<QPushButton>("Button1")->click();
        EXPECT_EQ(label("Label2"), kReadText + QLatin1String(c.shown));
    }
    // A read writes nothing and leaves the position label alone.
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(label("Label1"), QStringLiteral("0"));
    EXPECT_TRUE(dialogs_.messages().isEmpty());
}

// The hardware space of a process that has no right to the ports.
class RefusedPorts : public PokeWindow {
protected:
    RefusedPorts() : PokeWindow(&hardware_) {}

    // Refuses port access until a test sets directError to 0, as the later tests do.
    portio::FakePortSystem system_ = portio::FakePortSystem::Unprivileged();
    portio::HardwarePortSpace hardware_{system_};
};

// A mouse press that is still held when the port refuses the write.
struct HeldPress {
    const char* name;
    QStyle::SubControl part;
    int dragBy;  // pixels moved right while held
};

void PrintTo(const HeldPress& c, std::ostream* out) { *out << c.name; }

class RefusedWhileHeld : public RefusedPorts, public ::testing::WithParamInterface<HeldPress> {};

// A real message box runs its own event loop while the button is still down,
// and takes the release: a scroll bar still pressed behind it would repeat its
// step and raise box after box. The refused write lets go of the press first.
TEST_P(RefusedWhileHeld, ShowsOneErrorAndTheScrollBarLetsGo) {
    const HeldPress& c = GetParam();
    // Starts true, so the check also fails when no box was shown and onShown never ran.
    bool stillPressed = true;
    // Samples held() at the moment the box appears, which is the state the user would be left with
    // behind it.
    dialogs_.onShown = [&](const ui::RecordingDialogs::Shown&) { stillPressed = bar()->held(); };
    const QPoint at = PartOf(bar(), c.part).center();
    QTest::mousePress(bar(), Qt::LeftButton, {}, at);
    // For SliderDrag, 60 pixels in steps of 5 move the slider and bring the first refused write.
    // For the others dragBy is 0 and the loop does not run, because the press itself writes.
    for (int dx = 5; dx <= c.dragBy; dx += 5) QTest::mouseMove(bar(), at + QPoint(dx, 0));
    EXPECT_EQ(dialogs_.shown().size(), 1u) << dialogs_.messages().join('\n').toStdString();
    EXPECT_FALSE(stillPressed) << "still pressed while the box is up";
    EXPECT_FALSE(bar()->held());
    // The real release after the box still reaches the bar, and must not raise a second box.
    QTest::mouseRelease(bar(), Qt::LeftButton, {}, at + QPoint(c.dragBy, 0));
    EXPECT_EQ(dialogs_.shown().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Presses, RefusedWhileHeld,
                         ::testing::Values(HeldPress{"Arrow", QStyle::SC_ScrollBarAddLine, 0},
                                           HeldPress{"PageArea", QStyle::SC_ScrollBarAddPage, 0},
                                           HeldPress{"SliderDrag", QStyle::SC_ScrollBarSlider, 60}),
                         [](const ::testing::TestParamInfo<HeldPress>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(RefusedPorts, EachActionShowsTheRefusalOnceAndTheWindowGoesOn) {
    EXPECT_TRUE(dialogs_.messages().isEmpty()) << "nothing is tried before the first action";

    const struct {
        const char* action;
        std::function<void()> act;
        const char* port;
    } actions[] = {
        {"key", [&] { key(Qt::Key_Right); }, "888 (0x378)"},
        {"arrow", [&] { clickPart(QStyle::SC_ScrollBarAddLine); }, "888 (0x378)"},
        {"read", [&] { control<QPushButton>("Button1")->click(); }, "120 (0x78)"},
        {"page", [&] { clickPart(QStyle::SC_ScrollBarAddPage); }, "888 (0x378)"},
    };
    // The recorder is cleared before each action, so each one must raise exactly one box of its
    // own.
    for (const auto& a : actions) {
        dialogs_.clear();
        a.act();
        ASSERT_EQ(dialogs_.shown().size(), 1u) << a.action;
        const auto& shown = dialogs_.shown().front();
        EXPECT_EQ(shown.caption, QStringLiteral("lptpoke")) << a.action;
        EXPECT_EQ(shown.icon, ui::Icon::Error) << a.action;
        // The text must name the refused port in decimal and hex, and both ways to get access: the
        // capability and running as root.
        for (const char* part : {a.port, "CAP_SYS_RAWIO", "root"})
            EXPECT_TRUE(shown.text.contains(QString::fromUtf8(part)))
                << a.action << ": " << shown.text.toStdString();
        EXPECT_TRUE(form_.isVisible());
    }
    // No write or read reached either access path while access was refused.
    EXPECT_TRUE(system_.directPorts.empty());
    EXPECT_TRUE(system_.devPorts.empty());
    // The scroll bar still moved and shows where it stands; the read shows nothing new.
    EXPECT_EQ(label("Label1"), QString::number(bar()->value()));
    EXPECT_EQ(label("Label2"), QStringLiteral("0"));

    // Once access is there, the same window writes and reads.
    system_.directError = 0;
    key(Qt::Key_End);
    EXPECT_EQ(system_.directPorts, (std::map<portio::Port, std::uint8_t>{{888, 255}}));
    // Presets the byte that the read returns through the same access path.
    system_.directPorts[120] = 0xFF;
    control<QPushButton>("Button1")->click();
    EXPECT_EQ(label("Label2"), kReadText + QStringLiteral("255"));
}

// The window built under English texts, one refusal, then a read once access is there.
TEST_F(RefusedPorts, InEnglishTheWindowAndItsRefusalReadWithoutCyrillic) {
    // Translations are installed for this scope. The fixture's form took its texts when it was
    // built, so a new form is needed to pick up the English ones.
    testsupport::EnglishTexts english(QStringLiteral("lptpoke"));
    TForm1 form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(testsupport::CyrillicTexts(form).isEmpty())
        << testsupport::CyrillicTexts(form).join(u'\n').toStdString();
    auto* read = testsupport::Control<QPushButton>(form, QStringLiteral("Button1"));
    EXPECT_EQ(read->text(), QStringLiteral("Read"));

    read->click();
    ASSERT_EQ(dialogs_.messages().size(), 1);
    const QString shown = dialogs_.messages()[0];
    // The Cyrillic block U+0400 to U+04FF: no Russian text may remain in the translated refusal.
    EXPECT_FALSE(shown.contains(QRegularExpression(QStringLiteral("[\\x{0400}-\\x{04FF}]"))))
        << shown.toStdString();
    // The system's text for EPERM, which the message quotes twice, once for ioperm and once for
    // /dev/port.
    const QString reason = QString::fromLocal8Bit(std::strerror(EPERM));
    // Only the start and the end of the message are fixed. The text between them is not checked.
    EXPECT_TRUE(shown.startsWith(
        QStringLiteral("No access to I/O port 120 (0x78): ioperm: %1; /dev/port: %1. Run the "
                       "program as root or give it the CAP_SYS_RAWIO capability: sudo setcap "
                       "cap_sys_rawio+ep ")
            .arg(reason)))
        << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(
        ". The program needs it only as it starts: it takes its ports and gives the capability "
        "up at once, before it does anything else.")))
        << shown.toStdString();

    system_.directError = 0;
    system_.directPorts[120] = 0x5A;
    read->click();
    // The translated read text, with 0x5A shown as 90.
    EXPECT_EQ(testsupport::Control<QLabel>(form, QStringLiteral("Label2"))->text(),
              QStringLiteral("Last value read from the port: 90"));
    EXPECT_TRUE(testsupport::CyrillicTexts(form).isEmpty())
        << testsupport::CyrillicTexts(form).join(u'\n').toStdString();
}

}  // namespace
