// Descriptions written for a store and read back.
#include "facade/description_text.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

// Writes a description, reads it back and compares the property sets whole, so a lost, added or
// altered value fails.
TEST(DescriptionText, EveryPropertyComesBackExactly) {
  KnownRead read{std::make_shared<VXMediaInfo>(), ""};
  VXMediaInfo& info = *read.info;
  info.setFullPath("/films/caf\xe9 12:30.mkv");  // not UTF-8, with a colon
  info.setDuration(12.5);
  // An empty value must survive as a property that is present.
  info.setProperty("empty", "");
  info.meta.setTitle("line one\nline two");
  info.videoStreams.push_back(std::make_shared<VXVideoInfo>());
  info.videoStreams[0]->setWidth(1920);
  info.videoStreams[0]->setInterlaced(true);
  info.audioStreams.push_back(std::make_shared<VXAudioInfo>());
  // Only the second audio stream gets a language, so losing the bare first one or swapping the two
  // would show.
  info.audioStreams.push_back(std::make_shared<VXAudioInfo>());
  info.audioStreams[1]->setLanguage("deu");
  info.subtitleStreams.push_back(std::make_shared<VXSubtitleInfo>());

  std::string text = descriptionText(read);
  std::optional<KnownRead> back = descriptionFromText(text);
  // Stops here if nothing was read, because the lines below dereference the result.
  ASSERT_TRUE(back);
  EXPECT_EQ(back->problem, "");
  EXPECT_EQ(back->info->properties, info.properties);
  EXPECT_EQ(back->info->meta.properties, info.meta.properties);
  ASSERT_EQ(back->info->videoStreams.size(), 1u);
  EXPECT_EQ(back->info->videoStreams[0]->properties, info.videoStreams[0]->properties);
  ASSERT_EQ(back->info->audioStreams.size(), 2u);
  EXPECT_EQ(back->info->audioStreams[1]->properties, info.audioStreams[1]->properties);
  EXPECT_EQ(back->info->subtitleStreams.size(), 1u);
  // Writing the result again must give the same bytes.
  EXPECT_EQ(descriptionText(*back), text);

  // A damaged entry is no description.
  for (size_t cut : {size_t{0}, size_t{10}, text.size() / 2, text.size() - 1}) {
    // The cuts keep nothing, ten bytes, half, and all but the last byte.
    EXPECT_FALSE(descriptionFromText(text.substr(0, cut))) << cut;
  }
  // Extra text after a complete description is refused too.
  EXPECT_FALSE(descriptionFromText(text + "1:x"));
}

}  // namespace
}  // namespace vexa
