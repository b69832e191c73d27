/*
 * Enforces the prompt field's rule for each insertion: line breaks in the inserted text become
 * spaces, then it is cut to the grapheme clusters the 250 limit leaves once the replaced range is
 * gone. QTextBoundaryFinder does the counting, so a sequence of several UTF-16 units counts as
 * one.
 */
#include "native/notch/view/PromptInput.h"

#include <algorithm>
#include <cmath>

#include <QTextBoundaryFinder>

namespace mirel::notch {
namespace {

bool isLineBreak(QChar c)
{
    char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

// The first `count` grapheme clusters of `text`.
QString firstGraphemes(const QString& text, int count)
{
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int taken = 0;
    // Each boundary after the start closes one cluster, and its position is the UTF-16 end to
    // keep. With fewer than `count` clusters the whole text is returned.
    while (finder.toNextBoundary() != -1) {
        if (++taken == count)
            return text.left(finder.position());
    }
    return text;
}

} // namespace

QString singleLine(const QString& text)
{
    QString line;
    line.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A CR LF pair yields one space, not two, so the LF is skipped.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            line.append(u' ');
            ++i;
        } else {
            line.append(isLineBreak(text[i]) ? QChar(u' ') : text[i]);
        }
    }
    return line;
}

int countGraphemes(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

std::optional<QString> promptInsertion(const QString& current, int from, int to, const QString& inserted)
{
    if (from < 0 || to < from || to > current.size())
        return std::nullopt;
    int remaining = countGraphemes(current) - countGraphemes(current.mid(from, to - from));
    // Example: with 247 clusters kept the room is 3, so a pasted "12345" gives "123". An overlong
    // draft clamps the room to 0 instead of going negative.
    int room = std::max(0, kPromptCharacterLimit - remaining);
    QString kept = firstGraphemes(singleLine(inserted), room);
    if (kept.isEmpty() && !inserted.isEmpty())
        return std::nullopt;
    return kept;
}

double promptEditorHeight(double usedHeight)
{
    // Example: 36.1 rounds up to 37, plus 2 gives 39. 17.2 gives 20, which is raised to the 22
    // floor.
    return std::max(std::ceil(usedHeight) + 2, 22.0);
}

} // namespace mirel::notch
