// Disk media: image recognition, drive-stream building under the three
// profiles and both CRC forms, side handling and the "FDSM" payload.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/fds/fds.h"
#include "machine/rur.h"

namespace {

// One side of blocks 1, 2, 3 and a 4-byte file (79 bytes), optionally with
// the CRC bytes a QD image carries after every block.
std::vector<uint8_t> side_blocks(bool qd)
{
    std::vector<uint8_t> info(56, 0), count = {0x02, 0x01}, header(16, 0), file = {0x04, 1, 2, 3, 4};
    info[0] = 0x01;
    memcpy(&info[1], "*NINTENDO-HVC*", 14);
    header[0] = 0x03;
    header[13] = 4;
    std::vector<uint8_t> out;
    for (auto *b : {&info, &count, &header, &file}) {
        out.insert(out.end(), b->begin(), b->end());
        if (qd) {
            uint16_t crc = fds_block_crc(b->data(), b->size());
            out.push_back((uint8_t)crc);
            out.push_back((uint8_t)(crc >> 8));
        }
    }
    return out;
}

std::vector<uint8_t> fwnes(int sides_in_header, int sides_present)
{
    std::vector<uint8_t> img = {'F', 'D', 'S', 0x1A, (uint8_t)sides_in_header};
    img.resize(16, 0);
    for (int s = 0; s < sides_present; s++) {
        std::vector<uint8_t> side = side_blocks(false);
        side.resize(65500, 0);
        img.insert(img.end(), side.begin(), side.end());
    }
    return img;
}

std::vector<uint8_t> raw_qd_image()
{
    std::vector<uint8_t> side = side_blocks(true);
    side.resize(65536, 0);
    return side;
}

std::vector<uint8_t> stream_of(const std::vector<uint8_t> &img, int profile, int crc_form, int raw_qd = 0)
{
    nes_fds_source src;
    EXPECT_TRUE(fds_source_parse(img.data(), img.size(), raw_qd, &src));
    uint64_t n = nes_fds_side_stream(&src, 0, profile != 0, crc_form, nullptr, 0);
    std::vector<uint8_t> out(n);
    EXPECT_EQ(nes_fds_side_stream(&src, 0, profile != 0, crc_form, out.data(), n), n);
    return out;
}

rur_fds_options opts(int profile = 0, int boot_side = 0)
{
    rur_fds_options o;
    rur_fds_default_options(&o);
    o.profile = profile;
    o.boot_side = boot_side;
    return o;
}

}   // namespace

TEST(FdsMedia, DefaultOptionsAreAllZero)
{
    rur_fds_options o;
    memset(&o, 0xAB, sizeof o);
    rur_fds_default_options(&o);
    const uint8_t *p = (const uint8_t *)&o;
    for (size_t i = 0; i < sizeof o; i++) EXPECT_EQ(p[i], 0) << i;
}

TEST(FdsMedia, WorkedExampleUnderEachProfile)
{
    std::vector<uint8_t> img = fwnes(1, 1);
    // 3537 lead-in + 181 + 127 + 141 + 130 = 4116 bytes of blocks.
    std::vector<uint8_t> mesen = stream_of(img, 0, 0);
    ASSERT_EQ(mesen.size(), 65500u);
    for (size_t i = 4116; i < mesen.size(); i++) ASSERT_EQ(mesen[i], 0) << i;
    EXPECT_EQ(mesen[3537], 0x80);
    EXPECT_EQ(mesen[3537 + 1], 0x01);
    EXPECT_EQ(mesen[3537 + 181], 0x80);   // next block's mark after the 122-byte gap
    EXPECT_EQ(mesen[3537 + 181 + 1], 0x02);
    EXPECT_EQ(mesen[3537 + 181 + 127 + 141 + 1], 0x04);   // file data block

    for (int profile : {1, 2}) {
        std::vector<uint8_t> s = stream_of(img, profile, 0);
        ASSERT_EQ(s.size(), 4116u + 1 + 65421) << profile;
        EXPECT_TRUE(std::equal(s.begin(), s.begin() + 4116, mesen.begin()));
        EXPECT_EQ(s[4116], 0x80);
    }
}

TEST(FdsMedia, CrcForms)
{
    std::vector<uint8_t> img = fwnes(1, 1);
    std::vector<uint8_t> computed = stream_of(img, 0, 0), constant = stream_of(img, 0, 1);
    // CRC-16/KERMIT over the mark and the block, low byte first.
    static const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    uint16_t kermit = 0;
    for (uint8_t b : check) {
        kermit ^= b;
        for (int i = 0; i < 8; i++) kermit = (kermit & 1) ? (kermit >> 1) ^ 0x8408 : kermit >> 1;
    }
    EXPECT_EQ(kermit, 0x2189);   // the standard check value of the polynomial
    uint16_t crc = 0;
    for (size_t i = 3537; i < 3537 + 57; i++) {
        crc ^= computed[i];
        for (int k = 0; k < 8; k++) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
    }
    EXPECT_EQ(computed[3537 + 57], (uint8_t)crc);
    EXPECT_EQ(computed[3537 + 58], (uint8_t)(crc >> 8));
    EXPECT_EQ(fds_block_crc(&computed[3538], 56), crc);
    EXPECT_EQ(constant[3537 + 57], 0x4D);
    EXPECT_EQ(constant[3537 + 58], 0x62);
}

TEST(FdsMedia, Recognition)
{
    nes_fds_source src;
    std::vector<uint8_t> qd = raw_qd_image();
    ASSERT_TRUE(fds_source_parse(qd.data(), qd.size(), 0, &src));
    EXPECT_EQ(src.kind, 3u);
    EXPECT_EQ(src.side_size, 65536u);
    EXPECT_EQ(src.side_count, 1u);

    // The same blocks without CRCs are a raw image.
    std::vector<uint8_t> raw = side_blocks(false);
    raw.resize(65500 * 2 + 10, 0);
    ASSERT_TRUE(fds_source_parse(raw.data(), raw.size(), 0, &src));
    EXPECT_EQ(src.kind, 2u);
    EXPECT_EQ(src.side_count, 2u);
    EXPECT_EQ(src.size_flags, 2u);

    // A header promising more sides than the file holds is accepted.
    std::vector<uint8_t> short_img = fwnes(2, 1);
    ASSERT_TRUE(fds_source_parse(short_img.data(), short_img.size(), 0, &src));
    EXPECT_EQ(src.kind, 1u);
    EXPECT_EQ(src.side_count, 2u);
    EXPECT_EQ(src.size_flags, 1u);
    // Missing side: mesen profile gives padding only, the others the mark and zeros.
    EXPECT_EQ(nes_fds_side_stream(&src, 1, 0, 0, nullptr, 0), 65500u);
    EXPECT_EQ(nes_fds_side_stream(&src, 1, 1, 0, nullptr, 0), 3537u + 1 + 65500);
    EXPECT_EQ(nes_fds_side_stream(&src, 2, 1, 0, nullptr, 0), 0u);

    // raw_qd overrides an fwNES header.
    std::vector<uint8_t> img = fwnes(2, 2);
    ASSERT_TRUE(fds_source_parse(img.data(), img.size(), 1, &src));
    EXPECT_EQ(src.kind, 3u);
    EXPECT_EQ(src.header, 0u);

    // Refusals: unknown content, no sides.
    std::vector<uint8_t> junk(70000, 0x55);
    EXPECT_FALSE(fds_source_parse(junk.data(), junk.size(), 0, &src));
    EXPECT_EQ(src.status, 1u);
    std::vector<uint8_t> none = fwnes(0, 0);
    EXPECT_FALSE(fds_source_parse(none.data(), none.size(), 0, &src));
    EXPECT_EQ(src.status, 2u);
    EXPECT_FALSE(rur_fds_load_media(junk.data(), junk.size(), nullptr));
    EXPECT_FALSE(rur_fds_load_media(nullptr, 100, nullptr));
}

TEST(FdsMedia, QdStreamCarriesTheImageCrcs)
{
    std::vector<uint8_t> qd = raw_qd_image();
    std::vector<uint8_t> s = stream_of(qd, 0, 1);
    ASSERT_EQ(s.size(), 65536u);
    // Block 1 is followed by its own CRC bytes, not the constant form.
    uint16_t crc = fds_block_crc(qd.data(), 56);
    EXPECT_EQ(s[3537 + 57], (uint8_t)crc);
    EXPECT_EQ(s[3537 + 58], (uint8_t)(crc >> 8));
    EXPECT_EQ(s[3537 + 59], 0);   // gap
}

// A type-4 block at the very start of a side: its size bytes would lie
// before the side (in the previous side here); they read as 0 under every
// profile, so the block is one byte long and the next block follows it.
TEST(FdsMedia, FileBlockAtSideStartReadsSizeAsZero)
{
    for (int qd : {0, 1}) {
        std::vector<uint8_t> img;
        size_t side1;
        if (qd) {
            img.assign(65536 * 2, 0);
            side1 = 65536;
            img[side1 - 5] = 0xFF;
            img[side1 - 4] = 0x7F;
        } else {
            img = fwnes(2, 2);
            side1 = 16 + 65500;
            img[side1 - 3] = 0xFF;
            img[side1 - 2] = 0x7F;
        }
        std::fill(img.begin() + side1, img.begin() + side1 + 200, 0);
        img[side1] = 0x04;
        size_t next = qd ? 3 : 1;   // the type-4 block's length in the image
        img[side1 + next] = 0x02;
        img[side1 + next + 1] = 0x01;
        for (int profile : {0, 1, 2}) {
            nes_fds_source src;
            ASSERT_TRUE(fds_source_parse(img.data(), img.size(), qd, &src));
            uint64_t n = nes_fds_side_stream(&src, 1, profile != 0, 0, nullptr, 0);
            std::vector<uint8_t> out(n);
            nes_fds_side_stream(&src, 1, profile != 0, 0, out.data(), n);
            // Mark, type byte, two CRC bytes (the image's for QD), 122 gap bytes.
            ASSERT_GT(out.size(), 3665u);
            EXPECT_EQ(out[3537], 0x80) << qd << profile;
            EXPECT_EQ(out[3538], 0x04) << qd << profile;
            EXPECT_EQ(out[3663], 0x80) << qd << profile;
            EXPECT_EQ(out[3664], 0x02) << qd << profile;
        }
    }
}

TEST(FdsMedia, LoadSidesInsertEject)
{
    std::vector<uint8_t> img = fwnes(2, 2);
    rur_fds_options o = opts(0, -1);
    ASSERT_TRUE(rur_fds_load_media(img.data(), img.size(), &o));
    EXPECT_EQ(rur_fds_side_count(), 2u);
    EXPECT_EQ(rur_fds_side(), -1);
    EXPECT_FALSE(rur_fds_eject());
    EXPECT_FALSE(rur_fds_insert(2));
    EXPECT_TRUE(rur_fds_insert(1));
    EXPECT_EQ(rur_fds_side(), 1);
    EXPECT_FALSE(rur_fds_insert(0));
    EXPECT_TRUE(rur_fds_eject());
    EXPECT_EQ(rur_fds_side(), -1);

    uint32_t len = 0, base_len = 0;
    const uint8_t *s = rur_fds_side_stream(0, &len);
    const uint8_t *b = rur_fds_side_base(0, &base_len);
    ASSERT_TRUE(s && b);
    EXPECT_EQ(len, 65500u);
    EXPECT_EQ(base_len, 65500u);
    EXPECT_EQ(rur_fds_side_stream(2, &len), nullptr);

    // Replacing a side: shorter stream, generation and hash advance.
    std::vector<uint8_t> repl(s, s + 1000);
    repl[500] ^= 0xFF;
    uint64_t gen = rur_fds_disk_generation(), h = fds_media_hash(0);
    EXPECT_FALSE(rur_fds_set_side_stream(0, repl.data(), 0));
    EXPECT_FALSE(rur_fds_set_side_stream(0, nullptr, 10));
    EXPECT_FALSE(rur_fds_set_side_stream(5, repl.data(), 10));
    EXPECT_TRUE(rur_fds_set_side_stream(0, repl.data(), (uint32_t)repl.size()));
    EXPECT_EQ(rur_fds_disk_generation(), gen + 1);
    EXPECT_NE(fds_media_hash(0), h);
    rur_fds_side_stream(0, &len);
    EXPECT_EQ(len, 1000u);
    // The base stream is never changed.
    rur_fds_side_base(0, &base_len);
    EXPECT_EQ(base_len, 65500u);

    // Boot side out of range leaves the drive empty; in range puts it in.
    o.boot_side = 1;
    ASSERT_TRUE(rur_fds_load_media(img.data(), img.size(), &o));
    EXPECT_EQ(rur_fds_side(), 1);
    o.boot_side = 7;
    ASSERT_TRUE(rur_fds_load_media(img.data(), img.size(), &o));
    EXPECT_EQ(rur_fds_side(), -1);
}

TEST(FdsMedia, PayloadRoundTripAndRefusals)
{
    std::vector<uint8_t> img = fwnes(2, 2);
    rur_fds_options o = opts(1, 0);
    ASSERT_TRUE(rur_fds_load_media(img.data(), img.size(), &o));
    uint32_t len;
    std::vector<uint8_t> changed(rur_fds_side_stream(1, &len), rur_fds_side_stream(1, &len) + len);
    changed[4000] = 0x99;
    changed.resize(len + 10, 0);
    ASSERT_TRUE(rur_fds_set_side_stream(1, changed.data(), (uint32_t)changed.size()));

    uint64_t size = fds_media_serialize(nullptr, 0);
    EXPECT_EQ(size, 96u + 12 + 69538 + 12 + 69548);
    std::vector<uint8_t> blob(size);
    ASSERT_EQ(fds_media_serialize(blob.data(), size), size);
    uint64_t hash = fds_media_hash(7);

    // Reload (fresh streams), check, apply: the change comes back.
    ASSERT_TRUE(rur_fds_load_media(img.data(), img.size(), &o));
    EXPECT_TRUE(fds_media_deserialize(blob.data(), size, 0));
    rur_fds_side_stream(1, &len);
    EXPECT_EQ(len, 69538u);   // the check alone changes nothing
    ASSERT_TRUE(fds_media_deserialize(blob.data(), size, 1));
    const uint8_t *s = rur_fds_side_stream(1, &len);
    EXPECT_EQ(len, 69548u);
    EXPECT_EQ(s[4000], 0x99);
    EXPECT_EQ(fds_media_hash(7), hash);
    EXPECT_EQ(rur_fds_disk_generation(), 1u);
    // A state of this disk holds each side as long as a disk save may make it
    // (or longer when the image or this run made it so).
    EXPECT_EQ(fds_media_size_max(), 96u + 2 * (12 + FDS_SAVED_STREAM_MAX));
    std::vector<uint8_t> longest(FDS_SAVED_STREAM_MAX + 5, 0);
    ASSERT_TRUE(rur_fds_set_side_stream(0, longest.data(), (uint32_t)longest.size()));
    EXPECT_EQ(fds_media_size_max(), 96u + 2 * (12 + FDS_SAVED_STREAM_MAX) + 5);

    // Refusals: truncated, other options, other image of the same side count.
    EXPECT_FALSE(fds_media_deserialize(blob.data(), size - 1, 0));
    EXPECT_FALSE(fds_media_deserialize(blob.data(), 95, 0));
    rur_fds_options other = o;
    other.write_protect = 1;
    ASSERT_TRUE(rur_fds_load_media(img.data(), img.size(), &other));
    EXPECT_FALSE(fds_media_deserialize(blob.data(), size, 0));
    std::vector<uint8_t> img2 = img;
    img2[16 + 100] ^= 1;
    ASSERT_TRUE(rur_fds_load_media(img2.data(), img2.size(), &o));
    EXPECT_FALSE(fds_media_deserialize(blob.data(), size, 1));
    std::vector<uint8_t> bad = blob;
    bad[24] = 5;   // side in the drive beyond the count
    ASSERT_TRUE(rur_fds_load_media(img.data(), img.size(), &o));
    EXPECT_FALSE(fds_media_deserialize(bad.data(), size, 0));
}

TEST(FdsMedia, SnapshotKeepsTheLoadedStreams)
{
    std::vector<uint8_t> img = fwnes(2, 2);
    rur_fds_options o = opts(0, 0);
    ASSERT_TRUE(rur_fds_load_media(img.data(), img.size(), &o));
    ASSERT_EQ(fds_media_snapshot_size(), 112u);
    uint8_t snap[112];
    fds_media_snapshot(snap);
    ASSERT_TRUE(rur_fds_eject());
    ASSERT_TRUE(rur_fds_load_media(img.data(), img.size(), &o));   // new stream table
    fds_media_restore(snap);
    EXPECT_EQ(rur_fds_side(), 0);
    uint32_t len;
    const uint8_t *s = rur_fds_side_stream(0, &len);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s[3537], 0x80);
}
