#include "widget_testing.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPointer>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <exception>

#include "translations.h"

namespace testsupport {

namespace {

bool HasCyrillic(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF) return true;
    return false;
}

QString Named(const QObject& object) {
    const QString name = object.objectName();
    return QString::fromLatin1(object.metaObject()->className()) +
           (name.isEmpty() ? QString() : QLatin1Char(' ') + name);
}

void StringProperties(const QObject& object, QStringList& found) {
    const QMetaObject* meta = object.metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (!property.isReadable()) continue;
        const QVariant value = property.read(&object);
        QStringList texts;
        if (value.metaType().id() == QMetaType::QString)
            texts << value.toString();
        else if (value.metaType().id() == QMetaType::QStringList)
            texts = value.toStringList();
        for (const QString& text : texts)
            if (HasCyrillic(text))
                found << QStringLiteral("%1 %2: %3").arg(Named(object), property.name(), text);
    }
}

void ModelTexts(const QObject& owner, const QAbstractItemModel& model, QStringList& found) {
    const auto check = [&](const QVariant& value) {
        const QString text = value.toString();
        if (HasCyrillic(text)) found << QStringLiteral("%1 item: %2").arg(Named(owner), text);
    };
    for (int column = 0; column < model.columnCount(); ++column)
        check(model.headerData(column, Qt::Horizontal, Qt::DisplayRole));
    for (int row = 0; row < model.rowCount(); ++row) {
        check(model.headerData(row, Qt::Vertical, Qt::DisplayRole));
        for (int column = 0; column < model.columnCount(); ++column) {
            const QModelIndex index = model.index(row, column);
            check(model.data(index, Qt::DisplayRole));
            check(model.data(index, Qt::ToolTipRole));
        }
    }
}

}  // namespace

QStringList CyrillicTexts(const QWidget& window) {
    QStringList found;
    QList<const QObject*> objects{&window};
    for (const QObject* child : window.findChildren<QObject*>()) objects << child;
    for (const QObject* object : objects) {
        StringProperties(*object, found);
        if (const auto* widget = qobject_cast<const QWidget*>(object))
            for (const QAction* action : widget->actions())
                if (action->parent() != widget) StringProperties(*action, found);
        if (const auto* view = qobject_cast<const QAbstractItemView*>(object);
            view && view->model())
            ModelTexts(*object, *view->model(), found);
        if (const auto* combo = qobject_cast<const QComboBox*>(object); combo && combo->model())
            ModelTexts(*object, *combo->model(), found);
    }
    found.removeDuplicates();
    return found;
}

EnglishTexts::EnglishTexts(const QString& program) {
    ui::InstallTranslations(program, ui::Language::English);
}

EnglishTexts::~EnglishTexts() { ui::RemoveTranslations(); }

::testing::AssertionResult WaitUntil(const std::function<bool()>& condition,
                                     const std::string& what, std::chrono::milliseconds bound) {
    if (QTest::qWaitFor(condition, static_cast<int>(bound.count())))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "waited " << bound.count() << " ms for " << what << ", in vain";
}

::testing::AssertionResult WaitForPostedEvents(std::chrono::milliseconds bound) {
    // Posted events of one thread are handled in the order they came, so a
    // call posted now runs after all of them. The call goes to a receiver of
    // its own, so that it is dropped with it if the wait gives up.
    QObject receiver;
    bool reached = false;
    QMetaObject::invokeMethod(
        &receiver, [&reached] { reached = true; }, Qt::QueuedConnection);
    return WaitUntil([&] { return reached; }, "the events posted so far", bound);
}

When::When(std::function<bool()> condition, std::function<void()> act)
    : condition_(std::move(condition)), act_(std::move(act)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start(1);
}

void When::poll() {
    if (done_ || !condition_()) return;
    // Done before acting: an act that runs a loop of its own brings the timer
    // back in, and must not run again from there.
    done_ = true;
    timer_.stop();
    try {
        act_();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the act of a When threw: " << e.what();
    } catch (...) {
        ADD_FAILURE() << "the act of a When threw an unknown exception";
    }
}

::testing::AssertionResult TurnWheel(QWidget& widget, int notches) {
    QWidget* top = widget.window();
    QWindow* handle = top->windowHandle();
    if (!handle || !top->isVisible())
        return ::testing::AssertionFailure() << "the wheel needs a shown window";
    const QPoint middle = widget.rect().center();
    const QPoint local = widget.mapTo(top, middle);
    QWidget* under = top->childAt(local);
    if (under != &widget && !widget.isAncestorOf(under)) {
        return ::testing::AssertionFailure()
               << "the pointer over the middle of " << widget.objectName().toStdString()
               << " is over " << (under ? under->objectName().toStdString() : "nothing");
    }
    QWheelEvent wheel(local, widget.mapToGlobal(middle), QPoint(),
                      QPoint(0, -notches * QWheelEvent::DefaultDeltasPerStep), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // As QTest sends its keys: sendEvent would take the spontaneity away.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    QApplication::instance()->notify(handle, &wheel);
    return ::testing::AssertionSuccess();
}

std::string MissingControlText(const QObject& parent, const QString& name, const char* type,
                               const QList<QObject*>& sameType) {
    QString text = QStringLiteral("no %1 named '%2' in %3")
                       .arg(QString::fromLatin1(type), name,
                            QString::fromLatin1(parent.metaObject()->className()));
    if (!parent.objectName().isEmpty()) text += QStringLiteral(" '%1'").arg(parent.objectName());
    QStringList names;
    for (const QObject* o : sameType)
        names << (o->objectName().isEmpty() ? QStringLiteral("(unnamed)") : o->objectName());
    text += names.isEmpty() ? QStringLiteral("; it has no %1 at all").arg(QString::fromLatin1(type))
                            : QStringLiteral("; its %1s: %2")
                                  .arg(QString::fromLatin1(type), names.join(QStringLiteral(", ")));
    return text.toStdString();
}

namespace {

void CloseWindow(QWidget& window) {
    if (auto* dialog = qobject_cast<QDialog*>(&window))
        dialog->reject();
    else
        window.close();
}

}  // namespace

// One armed window: polls for it while the modal loop runs, acts once, then
// watches that it closes.
class ModalDriver::Watch {
public:
    Watch(const char* type, std::function<bool(QWidget*)> matches,
          std::function<void(QWidget&)> act, std::chrono::milliseconds bound)
        : type_(type), matches_(std::move(matches)), act_(std::move(act)), bound_(bound) {
        clock_.start();
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(5);
    }
    ~Watch() {
        timer_.stop();
        if (state_ == State::Waiting && !reported_)
            ADD_FAILURE() << "a modal " << type_ << " was expected but never opened";
    }
    bool done() const { return state_ == State::Done; }

private:
    enum class State { Waiting, Acted, Done };

    void poll() {
        // An act that runs a nested loop brings this timer back in: one visit at a time.
        if (busy_) return;
        busy_ = true;
        step();
        busy_ = false;
    }

    void step() {
        const bool overdue = clock_.elapsed() > bound_.count();
        if (state_ == State::Waiting) {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal->isVisible() && matches_(modal)) {
                window_ = modal;
                if (reported_) {
                    // Too late: the test has failed already; it must not hang as well.
                    CloseWindow(*modal);
                    finish();
                    return;
                }
                state_ = State::Acted;
                clock_.restart();
                act();
            } else if (overdue && !reported_) {
                reported_ = true;
                ADD_FAILURE() << "no modal " << type_ << " opened within " << bound_.count()
                              << " ms";
            }
            return;
        }
        if (state_ == State::Acted) {
            if (!window_ || !window_->isVisible()) {
                finish();
            } else if (overdue) {
                ADD_FAILURE() << "the modal " << type_ << " was still open " << bound_.count()
                              << " ms after the test acted on it; closed it";
                CloseWindow(*window_);
                finish();
            }
        }
    }

    void act() {
        try {
            act_(*window_);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "acting on the modal " << type_ << ": " << e.what();
            if (window_) CloseWindow(*window_);
        } catch (...) {
            ADD_FAILURE() << "acting on the modal " << type_ << ": unknown exception";
            if (window_) CloseWindow(*window_);
        }
        if (!window_ || !window_->isVisible()) finish();
    }

    void finish() {
        state_ = State::Done;
        timer_.stop();
    }

    const char* type_;
    std::function<bool(QWidget*)> matches_;
    std::function<void(QWidget&)> act_;
    std::chrono::milliseconds bound_;
    QTimer timer_;
    QElapsedTimer clock_;
    QPointer<QWidget> window_;
    State state_ = State::Waiting;
    bool reported_ = false;
    bool busy_ = false;
};

ModalDriver::ModalDriver(std::chrono::milliseconds bound) : bound_(bound) {}

ModalDriver::~ModalDriver() = default;

void ModalDriver::arm(const char* type, std::function<bool(QWidget*)> matches,
                      std::function<void(QWidget&)> act) {
    watches_.push_back(std::make_unique<Watch>(type, std::move(matches), std::move(act), bound_));
}

bool ModalDriver::idle() const {
    for (const auto& w : watches_)
        if (!w->done()) return false;
    return true;
}

void WindowTest::click(const char* button) { control<QAbstractButton>(button)->click(); }

void WindowTest::type(const char* edit, const QString& text) {
    // The line edit of an editable combo box has no name of its own.
    auto* combo = window().findChild<QComboBox*>(QString::fromLatin1(edit));
    if (combo && combo->isEditable()) {
        combo->lineEdit()->setText(text);
        return;
    }
    control<QLineEdit>(edit)->setText(text);
}

QString WindowTest::text(const char* edit) { return control<QLineEdit>(edit)->text(); }

}  // namespace testsupport
