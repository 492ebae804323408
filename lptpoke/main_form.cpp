/*
 * Builds the probe window in code: a label showing the bar's position, the bar over 0..255 with a
 * page of 16, and a read button with a label for the byte read. Each handler runs its work through
 * ui::Guard with the form. A port error leaves the handler as a ui::Error, its text put through
 * PortText.
 */
#include "main_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app_shell.h"
#include "horizontal_scroll_bar.h"
#include "port_text.h"
#include "portio.h"

namespace lptpoke {

namespace {

// Goes on with the exception in flight, a port's refusal in the user's language.
[[noreturn]] void Rethrow() {
    // This may be called only inside a catch block, because the bare throw rethrows the exception
    // being handled. A PortError becomes a ui::Error, and any other exception passes through
    // unchanged.
    try {
        throw;
    } catch (const portio::PortError& e) {
        throw ui::Error(PortText(e.message()));
    }
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));

    Label1 = new QLabel(QStringLiteral("0"), this);
    Label1->setObjectName(QStringLiteral("Label1"));

    ScrollBar1 = new HorizontalScrollBar(this);
    ScrollBar1->setObjectName(QStringLiteral("ScrollBar1"));
    ScrollBar1->setRange(0, 255);
    ScrollBar1->setValue(0);
    ScrollBar1->setSingleStep(1);
    ScrollBar1->setPageStep(16);

    Button1 = new QPushButton(tr("Прочесть"), this);
    Button1->setObjectName(QStringLiteral("Button1"));

    Label2 = new QLabel(QStringLiteral("0"), this);
    Label2->setObjectName(QStringLiteral("Label2"));

    auto* read = new QHBoxLayout;
    read->addWidget(Button1);
    read->addWidget(Label2, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(ScrollBar1);
    layout->addLayout(read);
    layout->addStretch();
    resize(420, 120);

    // valueChanged comes only with a new position, so the same position writes nothing.
    connect(ScrollBar1, &QScrollBar::valueChanged, this, &TForm1::ScrollBar1Change);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
}

void TForm1::ScrollBar1Change(int position) {
    ui::Guard(
        [this, position] {
            // The range 0..255 already keeps the position within a byte, so 200 stays 200. The
            // label and the port both get this value.
            const int v = position & 0xFF;
            Label1->setText(QString::number(v));
            try {
                // The label is set before the write, so a refused write still leaves the label
                // showing the new position.
                portio::Out32(kWritePort, v);
            } catch (...) {
                // One error for one action: no repeats pile up behind the box.
                ScrollBar1->letGo();
                Rethrow();
            }
        },
        this);
}

void TForm1::Button1Click() {
    ui::Guard(
        [this] {
            int r = 0;
            try {
                // Only the low byte is shown. If the read throws, Label2 keeps its old text,
                // because setText comes after the read.
                r = portio::Inp32(kReadPort) & 0xFF;
            } catch (...) {
                Rethrow();
            }
            Label2->setText(tr("При последнем чтении из порта было значение %1").arg(r));
        },
        this);
}

}  // namespace lptpoke
