// What the files of the list view share: its texts as Qt strings and
// alignments, and the image size it assumes where a list has none.
#pragma once

#include <QString>
#include <QStringDecoder>
#include <Qt>
#include <string>

#include "listview/ListColumn.h"

namespace listview::qt::list_view {

inline constexpr int kDefaultImageSize = 16;

// List texts are bytes; UTF-8 when they decode as such, else one byte per character.
inline QString ToQString(const std::string& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (utf8.hasError()) return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return text;
}

inline Qt::Alignment AlignmentOf(ColumnAlign align) {
    switch (align) {
        case ColumnAlign::Right:
            return Qt::AlignRight;
        case ColumnAlign::Centre:
            return Qt::AlignHCenter;
        case ColumnAlign::Left:
            break;
    }
    return Qt::AlignLeft;
}

}  // namespace listview::qt::list_view
