// The log lines that report wrong characters, as the tests expect and read them.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace linkset {

// The one line a run of wrong characters gets in the log.
inline QString WrongLine(const std::vector<std::uint8_t>& run) {
    QString line = QStringLiteral(" Ошибочный символ - %1").arg(run.front());
    if (run.size() > 1) line += QStringLiteral(" и ещё %1 подряд").arg(run.size() - 1);
    return line + u'\n';
}

struct WrongRun {
    std::uint8_t first;
    int count;
};

// The run a log line reports; none for any other line.
inline std::optional<WrongRun> ReadWrongLine(const QString& line) {
    static const QRegularExpression kLine(
        QStringLiteral("^ Ошибочный символ - ([0-9]+)(?: и ещё ([1-9][0-9]*) подряд)?$"));
    const QRegularExpressionMatch match = kLine.match(line);
    if (!match.hasMatch()) return std::nullopt;
    const int first = match.captured(1).toInt();
    if (first > 255) return std::nullopt;
    return WrongRun{static_cast<std::uint8_t>(first),
                    match.hasCaptured(2) ? 1 + match.captured(2).toInt() : 1};
}

// How many wrong characters the log reports.
inline int WrongCount(const QString& log) {
    int count = 0;
    for (const QString& line : log.split(u'\n'))
        if (const auto run = ReadWrongLine(line)) count += run->count;
    return count;
}

}  // namespace linkset
