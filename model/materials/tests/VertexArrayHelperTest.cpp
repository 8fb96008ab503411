/*
 * Checks how VertexArrayHelper packs vertices into one float array and when it stops taking data.
 * Configure fixes the layout of a vertex, AddData writes values by vertex index and float offset,
 * and SetBufferObject hands over a buffer, after which AddData is refused. Clear drops the buffer
 * and opens the helper again. The last test also reads the log file to see the refusal recorded.
 */
#include "VertexArrayHelper.h"

#include "FileLogger.h"
#include "GLLog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace vertex_array_helper_test {

namespace gl = kestor::gl;

TEST(VertexArrayHelper, BlocksAreLaidOutInOrderWithThePositionLast) {
  struct Case {
    uint32_t flags;
    int32_t a, b, c, d, position, floats;
  };
  // Blocks A to D take 3, 4, 3 and 1 floats for the flags 1, 2, 8 and 32, and the position takes 3
  // more; -1 marks an absent block. For 43, which sets the four flags, the blocks start at 0, 3, 7
  // and 10, the position at 11, and a vertex has 14 floats.
  const Case cases[] = {
      {0, -1, -1, -1, -1, 0, 3},   {1, 0, -1, -1, -1, 3, 6},  {2, -1, 0, -1, -1, 4, 7},
      {8, -1, -1, 0, -1, 3, 6},    {32, -1, -1, -1, 0, 1, 4}, {11, 0, 3, 7, -1, 10, 13},
      {43, 0, 3, 7, 10, 11, 14},   {4 | 16, -1, -1, -1, -1, 0, 3},  // unknown flags take no room
  };
  for (const Case& c : cases) {
    gl::VertexArrayHelper vertices;
    EXPECT_EQ(vertices.GetPrimitive(), 4);
    EXPECT_FALSE(vertices.IsConfigured());
    vertices.Configure(c.flags, 3, 1);
    EXPECT_TRUE(vertices.IsConfigured());
    EXPECT_EQ(vertices.GetBlockOffsetA(), c.a) << c.flags;
    EXPECT_EQ(vertices.GetBlockOffsetB(), c.b) << c.flags;
    EXPECT_EQ(vertices.GetBlockOffsetC(), c.c) << c.flags;
    EXPECT_EQ(vertices.GetBlockOffsetD(), c.d) << c.flags;
    EXPECT_EQ(vertices.GetPositionOffset(), c.position) << c.flags;
    EXPECT_EQ(vertices.GetFloatsPerVertex(), c.floats) << c.flags;
    EXPECT_EQ(vertices.GetPrimitive(), 3);
    EXPECT_EQ(vertices.GetOption(), 1);
  }
}

TEST(VertexArrayHelper, CapacityDoublesAndTheDataStaysInterleaved) {
  gl::VertexArrayHelper vertices;
  vertices.Configure(gl::kVertexBlockD, 0, 0);  // 4 floats a vertex
  const float position[3] = {1, 2, 3};
  const float weight = 9;
  struct Step {
    int32_t index;
    int32_t capacity;
    int32_t count;
  };
  // The count is the highest index written plus one, so going back to index 2 leaves it at 5.
  // Capacity doubles until the index fits: 100 takes it from 8 through 16, 32 and 64 to 128.
  const Step steps[] = {{0, 4, 1}, {3, 4, 4}, {4, 8, 5}, {2, 8, 5}, {100, 128, 101}};
  for (const Step& s : steps) {
    ASSERT_TRUE(vertices.AddData(position, 3, s.index, vertices.GetPositionOffset()));
    EXPECT_EQ(vertices.GetCapacity(), s.capacity) << s.index;
    EXPECT_EQ(vertices.GetVertexCount(), s.count) << s.index;
    EXPECT_EQ(vertices.GetData().size(), size_t(4 * s.capacity)) << s.index;
  }
  ASSERT_TRUE(vertices.AddData(&weight, 1, 4, vertices.GetBlockOffsetD()));
  const std::vector<float>& data = vertices.GetData();
  // Vertex 4 starts at float 4 * 4 = 16, with the weight ahead of the position.
  EXPECT_EQ(std::vector<float>(data.begin() + 16, data.begin() + 20), (std::vector<float>{9, 1, 2, 3}));
  EXPECT_EQ(std::vector<float>(data.begin() + 20, data.begin() + 24), (std::vector<float>{0, 0, 0, 0}));  // never written

  // Values that would leave their vertex, and negative indices, are refused.
  EXPECT_FALSE(vertices.AddData(position, 3, 0, 2));
  EXPECT_FALSE(vertices.AddData(position, 3, -1, 1));
  EXPECT_FALSE(vertices.AddData(position, -1, 0, 1));
  EXPECT_FALSE(vertices.AddData(nullptr, 3, 0, 1));
  gl::VertexArrayHelper unconfigured;
  EXPECT_FALSE(unconfigured.AddData(position, 3, 0, 0));

  // Reserve takes the exact number, without rounding up to a power of two, and does not shrink.
  vertices.Reserve(200);
  EXPECT_EQ(vertices.GetCapacity(), 200);
  vertices.Reserve(10);
  EXPECT_EQ(vertices.GetCapacity(), 200);
  EXPECT_EQ(vertices.GetData().size(), 800u);
}

// Counts its own destruction in an int outside itself, which can still be read after the buffer is
// gone and must outlive it.
class CountingBuffer final : public gl::IVertexBufferObject {
 public:
  explicit CountingBuffer(int* deleted) : m_deleted(deleted) {}
  ~CountingBuffer() override { ++*m_deleted; }
  CountingBuffer(const CountingBuffer&) = delete;
  CountingBuffer& operator=(const CountingBuffer&) = delete;
  void Bind() override { ++binds; }
  void Draw() override { ++draws; }
  int binds = 0;
  int draws = 0;

 private:
  int* m_deleted;
};

std::string ReadFile(const kestor::utils::kestor_ustring& path) {
  std::ifstream file(path.ToUtf8(), std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(VertexArrayHelper, TheBuiltBufferTakesNoMoreDataAndGoesWithClear) {
  kestor::utils::CFileLogger& logger = kestor::utils::CFileLogger::Instance();
  logger.Start(u"pd-vah-test");
  ASSERT_TRUE(logger.IsActive());

  gl::VertexArrayHelper vertices;
  vertices.Configure(0, 1, 0);
  const float position[3] = {1, 2, 3};
  vertices.AddData(position, 3, 0, 0);
  vertices.GetBox().Add({1, 2, 3});
  EXPECT_FALSE(vertices.Draw());
  int deleted = 0;
  auto buffer = std::make_unique<CountingBuffer>(&deleted);
  // SetBufferObject takes ownership, so this plain pointer is valid only until Clear.
  CountingBuffer* built = buffer.get();
  vertices.SetBufferObject(std::move(buffer));
  EXPECT_TRUE(vertices.Bind());
  EXPECT_TRUE(vertices.Draw());
  EXPECT_EQ(built->binds, 1);
  EXPECT_EQ(built->draws, 1);

  const std::vector<float> before = vertices.GetData();
  EXPECT_FALSE(vertices.AddData(position, 3, 7, 0));
  EXPECT_EQ(vertices.GetData(), before);
  EXPECT_EQ(vertices.GetVertexCount(), 1);
  // The log is read before Stop, so the refusal must already have reached the file.
  const std::string log = ReadFile(logger.GetFilePath());
  logger.Stop();
  const size_t line = log.find("Can't add additional data after a VAH has been constructed.\n");
  EXPECT_NE(line, std::string::npos) << log;
  // The banner comes once a process, before its first GL line (which an earlier test may have had).
  const size_t banner = log.find("======== Starting GL ========\n");
  if (banner != std::string::npos) {
    EXPECT_LT(banner, line);
  }

  vertices.Clear();
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(vertices.GetBufferObject(), nullptr);
  EXPECT_EQ(vertices.GetVertexCount(), 0);
  EXPECT_GT(vertices.GetBox().xmin, vertices.GetBox().xmax);  // empty
  // The layout outlives Clear: data goes in again without another Configure.
  EXPECT_TRUE(vertices.AddData(position, 3, 0, 0));
}

}  // namespace vertex_array_helper_test
