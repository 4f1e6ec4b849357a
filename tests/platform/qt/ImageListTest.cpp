/*
 * Checks a list of pictures that can be found by handle, index or key. A live list is reachable
 * through its handle, and destroying it ends that. Adding and replacing pictures emits Changed
 * with the index, while refused calls change nothing and emit nothing. Pictures are handed out at
 * the list's size, whatever size they came in.
 */
#include "platform/qt/ImageList.h"

#include <QImage>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>

#include "support/QtTestApplication.h"

namespace {

using platform::qt::ImageList;

// One plain colour makes a single pixel enough to recognise the picture.
QIcon Solid(QColor color, int size) {
    QPixmap p(size, size);
    p.fill(color);
    return QIcon(p);
}

class ImageListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::QtTestApplication(); }
};

TEST_F(ImageListTest, HandlesFindLiveListsOnly) {
    auto list = std::make_unique<ImageList>(16, 16);
    const auto handle = list->Handle();
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(ImageList::FromHandle(handle), list.get());
    EXPECT_EQ(ImageList::FromHandle(0), nullptr);
    list.reset();
    EXPECT_EQ(ImageList::FromHandle(handle), nullptr);
    ImageList other(32, 32);
    EXPECT_NE(other.Handle(), handle);  // never reused
}

TEST_F(ImageListTest, AddReplaceKeysAndPlaceholder) {
    ImageList list(16, 16);
    QSignalSpy changed(&list, &ImageList::Changed);
    EXPECT_EQ(list.Add(Solid(Qt::red, 16)), 0);
    EXPECT_EQ(list.AddPlaceholder("ABCDEFGHI"), 1);
    EXPECT_EQ(list.Add(Solid(Qt::blue, 16), "ABCDEFGHI"), -1);  // key taken
    // The refused picture took no index, so the count is still two.
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.IndexOf("ABCDEFGHI"), 1);
    EXPECT_EQ(list.IndexOf("ZZZ"), -1);
    EXPECT_EQ(list.IndexOf(""), -1);

    // Kept before the replacement, to compare with the picture that a null icon leaves further
    // down.
    const QImage placeholder = list.Pixmap(1).toImage();
    EXPECT_EQ(placeholder.size(), QSize(16, 16));
    EXPECT_TRUE(list.Replace(1, Solid(Qt::green, 16)));
    EXPECT_EQ(list.Pixmap(1).toImage().pixelColor(8, 8), QColor(Qt::green));
    EXPECT_FALSE(list.Replace(2, Solid(Qt::green, 16)));
    EXPECT_FALSE(list.Replace(-1, Solid(Qt::green, 16)));
    EXPECT_TRUE(list.Pixmap(5).isNull());
    // The add with a taken key and the two replacements outside the list sent no signal.
    EXPECT_EQ(changed.count(), 3);  // two adds and one replace
    EXPECT_EQ(changed.last().at(0).toInt(), 1);

    // A null picture leaves the placeholder, as a failed load does.
    EXPECT_TRUE(list.Replace(0, QIcon()));
    // Index 0 held red until now, so the old picture is dropped rather than kept.
    EXPECT_EQ(list.Pixmap(0).toImage(), placeholder);
}

TEST_F(ImageListTest, PicturesComeAtTheListSize) {
    ImageList list(32, 32);
    list.Add(Solid(Qt::red, 16));
    EXPECT_EQ(list.Pixmap(0).size(), QSize(32, 32));
    list.SetImageSize(24, 24);
    // The size applies to pictures already in the list, without adding them again.
    EXPECT_EQ(list.Pixmap(0).size(), QSize(24, 24));
}

}  // namespace
