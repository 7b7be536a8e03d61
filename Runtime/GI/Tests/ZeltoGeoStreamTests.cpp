#include "Runtime/GI/Enlighten/ZeltoGeoStream.h"
#include "Runtime/GI/Tests/GITestSupport.h"
#include "Runtime/VirtualFileSystem/FileSystemEntry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace ZeltoGeoStreamTestsFile
{
    std::vector<uint8_t> Pattern(size_t n)
    {
        std::vector<uint8_t> b(n);
        for (size_t i = 0; i < n; ++i)
            b[i] = uint8_t(i * 7 + i / 251);
        return b;
    }

    class ZeltoGeoStreamTest : public ::testing::Test
    {
    protected:
        void Open(const std::vector<uint8_t>& bytes, FilePermission permission = kFilePermissionRead)
        {
            m_Folder.Write("f.bin", bytes);
            ASSERT_TRUE(m_File.Open(m_Folder.Path("f.bin").c_str(), permission, kFileAutoBehaviorNone));
        }
        void TearDown() override { m_File.Close(); }
        std::vector<uint8_t> FileBytes()
        {
            std::ifstream in(m_Folder.Path("f.bin"), std::ios::binary);
            return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
        }

        gitest::ScopedFileSystem m_FileSystem;
        gitest::TempFolder m_Folder;
        FileAccessor m_File;
    };

    TEST_F(ZeltoGeoStreamTest, ReadsAcrossAPageGoDirectAndSmallReadsLoadTheirPage)
    {
        const std::vector<uint8_t> bytes = Pattern(10000);
        Open(bytes);
        ZeltoGeoStream s(m_File);
        std::vector<uint8_t> got(100);
        s.SetPosition(4000);
        ASSERT_EQ(1u, s.Read(got.data(), 100, 1));
        EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + 4000));
        EXPECT_EQ(0u, s.GetCacheSize()) << "a read across the page boundary leaves the cache";
        s.SetPosition(4100);
        ASSERT_EQ(10u, s.Read(got.data(), 1, 10));
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + 10, bytes.begin() + 4100));
        EXPECT_EQ(4096u, s.GetCacheStart());
        EXPECT_EQ(4096u, s.GetCacheSize());
        EXPECT_EQ(4110u, s.GetPosition());
    }

    TEST_F(ZeltoGeoStreamTest, TheLastPageIsShortAndStillServesReads)
    {
        const std::vector<uint8_t> bytes = Pattern(5000);
        Open(bytes);
        ZeltoGeoStream s(m_File);
        uint8_t b[8];
        s.SetPosition(4096);
        ASSERT_EQ(1u, s.Read(b, 1, 1));
        EXPECT_EQ(904u, s.GetCacheSize());
        s.SetPosition(4990);
        ASSERT_EQ(1u, s.Read(b, 8, 1));
        EXPECT_EQ(bytes[4990], b[0]);
        EXPECT_EQ(bytes[4997], b[7]);
        EXPECT_TRUE(s.IsOk());
        EXPECT_FALSE(s.IsEof());
        // Backwards inside the cached range: still the cache.
        s.SetPosition(4100);
        ASSERT_EQ(1u, s.Read(b, 4, 1));
        EXPECT_EQ(bytes[4100], b[0]);
        EXPECT_EQ(4096u, s.GetCacheStart());
    }

    TEST_F(ZeltoGeoStreamTest, ReadingPastTheEndStopsWithEofNotALoop)
    {
        const std::vector<uint8_t> bytes = Pattern(6000);
        Open(bytes);
        ZeltoGeoStream s(m_File);
        std::vector<uint8_t> big(20000);
        s.SetPosition(100);
        EXPECT_EQ(5900u, s.Read(big.data(), 1, big.size())) << "the bytes that were there";
        EXPECT_TRUE(s.IsEof());
        EXPECT_TRUE(s.IsOk());
        ZeltoGeoStream again(m_File);
        EXPECT_EQ(0u, again.Read(big.data(), 10000, 1)) << "no whole item arrived";
        EXPECT_TRUE(again.IsEof());
        std::vector<uint8_t> all;
        ZeltoGeoStream whole(m_File);
        EXPECT_TRUE(whole.ReadToEnd(all));
        EXPECT_EQ(bytes, all);
    }

    TEST_F(ZeltoGeoStreamTest, SmallWritesGatherAndFlushAtTheFirstWritesOffset)
    {
        Open({}, kFilePermissionReadWrite);
        ZeltoGeoStream s(m_File);
        const std::vector<uint8_t> a = Pattern(3000), b = Pattern(2000);
        ASSERT_EQ(1u, s.Write(a.data(), a.size(), 1));
        EXPECT_TRUE(FileBytes().empty()) << "cached";
        ASSERT_EQ(1u, s.Write(b.data(), b.size(), 1));
        EXPECT_EQ(a, FileBytes()) << "the second write flushed the first";
        EXPECT_EQ(3000u, s.GetCacheStart());
        ASSERT_TRUE(s.FlushWriteCache());
        std::vector<uint8_t> both = a;
        both.insert(both.end(), b.begin(), b.end());
        EXPECT_EQ(both, FileBytes());

        // A big write flushes what is cached and goes straight to the file.
        const std::vector<uint8_t> c = Pattern(10), big = Pattern(10000);
        ASSERT_EQ(1u, s.Write(c.data(), c.size(), 1));
        ASSERT_EQ(1u, s.Write(big.data(), big.size(), 1));
        both.insert(both.end(), c.begin(), c.end());
        both.insert(both.end(), big.begin(), big.end());
        EXPECT_EQ(both, FileBytes());
    }

    TEST_F(ZeltoGeoStreamTest, AReadAfterAWriteKeepsTheWrittenBytes)
    {
        Open(Pattern(8192), kFilePermissionReadWrite);
        ZeltoGeoStream s(m_File);
        const uint8_t mark[4] = {0xDE, 0xAD, 0xBE, 0xEF};
        ASSERT_EQ(1u, s.Write(mark, 4, 1));
        uint8_t b[4];
        s.SetPosition(5000);   // another page: loading it must not drop the write
        ASSERT_EQ(1u, s.Read(b, 4, 1));
        s.SetPosition(0);
        ASSERT_EQ(1u, s.Read(b, 4, 1));
        EXPECT_EQ(0, std::memcmp(b, mark, 4));
        EXPECT_EQ(0xDE, FileBytes()[0]);
    }

    TEST_F(ZeltoGeoStreamTest, AFailedReadLeavesTheStreamNotOk)
    {
        Open(Pattern(100));
        ZeltoGeoStream s(m_File);
        m_File.Close();   // every later transfer fails
        uint8_t b[16];
        EXPECT_EQ(0u, s.Read(b, 16, 1));
        EXPECT_FALSE(s.IsOk());
        EXPECT_EQ(0u, s.Read(b, 16, 1));
        EXPECT_FALSE(s.IsOk()) << "for good";
    }

    class Updater : public Enlighten::IGpuTextureUpdater
    {
    public:
        explicit Updater(int& released) : m_Released(released) {}
        void Release() override
        {
            ++m_Released;
            delete this;
        }
        bool IsFormatSupported(int32_t) const override { return true; }
        uint32_t GetRowPitch() const override { return 0; }
        void* GetCpuPointer() override { return nullptr; }
        void Commit() override {}

    private:
        virtual ~Updater() = default;
        int& m_Released;
    };

    TEST(ZeltoGPUTexture, OwnsItsUpdater)
    {
        EXPECT_EQ(nullptr, ZeltoGPUTexture::Create(nullptr));
        int released = 0;
        auto* updater = new Updater(released);
        ZeltoGPUTexture* t = ZeltoGPUTexture::Create(updater);
        ASSERT_NE(nullptr, t);
        EXPECT_EQ(updater, t->GetUpdater());
        t->Release();
        EXPECT_EQ(1, released);
    }
}
