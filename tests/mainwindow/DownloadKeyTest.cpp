#include <gtest/gtest.h>

#include <set>

#include "mainwindow/DownloadKey.h"

using mainwindow::CreateRandomKey;

TEST(CreateRandomKey, NineCapitalLettersAndKeysDoNotRepeatInQuickSuccession) {
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::string key = CreateRandomKey();
        ASSERT_EQ(key.size(), 9u);
        for (char c : key) ASSERT_TRUE(c >= 'A' && c <= 'Z') << key;
        seen.insert(key);
    }
    EXPECT_EQ(seen.size(), 2000u);  // 26^9 keys: a repeat here means a reseeded or broken generator
}

TEST(CreateRandomKey, DrawsAgainWhileTheKeyIsInUse) {
    std::set<std::string> refused;
    const std::string key = CreateRandomKey([&](const std::string& k) {
        if (refused.size() < 3) {
            refused.insert(k);
            return true;
        }
        return false;
    });
    EXPECT_EQ(refused.size(), 3u);
    EXPECT_EQ(refused.count(key), 0u);
}
