#include "picture/encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "console/console.h"
#include "console/messages.h"
#include "picture/conversion.h"

namespace {

// The block's bytes from `keptFrom` up to `end` to the line being kept.
void keepBytes(OutputStream& output, std::uint32_t end) {
    KeptBytes& kept = *output.keeping;
    const std::uint32_t count = end - output.keptFrom;
    if (kept.whole && count <= kept.capacity - kept.length) {
        std::memcpy(kept.bytes + kept.length, output.buffer + output.keptFrom, count);
        kept.length += count;
    } else {
        kept.whole = false;
    }
    output.keptFrom = 0;
}

void writeOut(OutputStream& output, std::uint32_t count) {
    if (output.keeping != nullptr) keepBytes(output, count);
    if (platform.writeFile(output.handle, output.buffer, count) != static_cast<std::int64_t>(count)) {
        failWith(kFailureWritingToDisk);
    }
    output.cursor = 0;
    output.room = kBlockSize;
}

// The output block as a line fills it: the position in locals, back in the
// stream at `finish`, since stores into the block may alias anything.
struct BlockWriter {
    OutputStream& output;
    std::uint32_t cursor;
    std::uint32_t room;

    explicit BlockWriter(OutputStream& stream) : output(stream), cursor(stream.cursor), room(stream.room) {}
    // The block as filled up to `end`.
    BlockWriter(OutputStream& stream, const std::uint8_t* end)
        : output(stream),
          cursor(static_cast<std::uint32_t>(end - stream.buffer)),
          room(kBlockSize - static_cast<std::uint32_t>(end - stream.buffer)) {}

    void nextBlock() {
        writeBlock(output);
        cursor = 0;
        room = kBlockSize;
    }
    void put(std::uint8_t value) {
        output.buffer[cursor++] = value;
        if (--room == 0) nextBlock();
    }
    void putBytes(const std::uint8_t* from, std::uint32_t count) {
        while (count != 0) {
            std::uint32_t taken = std::min(count, room);
            std::memcpy(output.buffer + cursor, from, taken);
            from += taken;
            count -= taken;
            cursor += taken;
            room -= taken;
            if (room == 0) nextBlock();
        }
    }
    // `count` whole runs of 63 bytes `value`: count byte 0xFF and the byte.
    void putLongestRuns(std::uint8_t value, std::uint32_t count) {
#if defined(__x86_64__)
        std::uint8_t* block = output.buffer;
        const __m128i pairs = _mm_set1_epi16(static_cast<short>(value << 8 | (kRunMarker + kLongestRun)));
        while (count >= 8 && room >= 16 && streamLevel() != StreamLevel::portable) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(block + cursor), pairs);
            cursor += 16;
            room -= 16;
            count -= 8;
            if (room == 0) nextBlock();
        }
#endif
        for (; count != 0; --count) {
            put(static_cast<std::uint8_t>(kRunMarker + kLongestRun));
            put(value);
        }
    }
    void finish() {
        output.cursor = cursor;
        output.room = room;
    }
};

// Bit k of the result: byte `base` + k of the line ends a stretch of equal
// bytes, as the byte after it differs or the line ends there.
inline std::uint64_t stretchEnds(const std::uint8_t* bytes, std::uint32_t base, std::uint32_t length,
                                 std::uint32_t span, bool vectors) {
    std::uint64_t ends = 0;
    std::uint32_t k = 0;
#if defined(__x86_64__)
    // Sixteen bytes against the sixteen after them, while the line has those.
    for (; vectors && k < span && base + k + 16 < length; k += 16) {
        __m128i these = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + base + k));
        __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + base + k + 1));
        auto equal = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(these, next)));
        ends |= static_cast<std::uint64_t>(~equal & 0xFFFF) << k;
    }
#else
    (void)vectors;
#endif
    for (; k < span && base + k < length; ++k) {
        std::uint32_t i = base + k;
        if (i + 1 == length || bytes[i] != bytes[i + 1]) ends |= std::uint64_t{1} << k;
    }
    return ends;
}

// A stretch the quick path does not take: one longer than a run, or one
// that meets the end of the block. Returns the new end of the block's bytes.
[[gnu::noinline]] std::uint8_t* emitStretch(OutputStream& output, std::uint8_t* out, std::uint8_t value,
                                            std::uint32_t count) {
    BlockWriter writer(output, out);
    writer.putLongestRuns(value, count / kLongestRun);
    count %= kLongestRun;
    if (count != 0) {
        if (count >= 2 || value >= kRunMarker) writer.put(static_cast<std::uint8_t>(kRunMarker + count));
        writer.put(value);
    }
    return output.buffer + writer.cursor;
}

// The line being encoded and where its output goes: the block's end lives in
// `out`, back in the stream at the end of the line.
struct RunScan {
    OutputStream& output;
    const std::uint8_t* bytes;
    std::uint8_t* out;
    std::uint32_t stretchStart = 0;  // first byte of the stretch not yet written
};

// Each stretch ending at a set bit of `ends` (bit k for byte `base` + k)
// becomes whole runs of 63 and the rest, the rest of one byte below 0xC0
// that byte alone: exactly what taking one run of at most 63 after the
// other gives. The usual stretch is written without a branch on its kind,
// four to a round, a round's steps past the last end writing nothing: a
// round's end is then as foreseeable as the number of stretches.
[[gnu::always_inline]] inline void emitStretches(RunScan& scan, std::uint32_t base, std::uint64_t ends) {
    std::uint8_t* const blockEnd = scan.output.buffer + kBlockSize;
    std::uint8_t* out = scan.out;
    std::uint32_t stretchStart = scan.stretchStart;
    std::uint8_t unused[2];
    auto step = [&] {
        const bool some = ends != 0;
        const std::uint32_t last = base + (static_cast<std::uint32_t>(std::countr_zero(ends)) & 63);
        ends &= ends - 1;
        const std::uint32_t count = last + 1 - stretchStart;
        const std::uint8_t value = scan.bytes[last];
        // Three bytes of room keep the block from filling here.
        if (some && (count > kLongestRun || blockEnd - out < 3)) {
            out = emitStretch(scan.output, out, value, count);
            stretchStart = last + 1;
            return;
        }
        const bool alone = count == 1 && value < kRunMarker;
        std::uint8_t* into = some ? out : unused;
        into[0] = alone ? value : static_cast<std::uint8_t>(kRunMarker + count);
        into[1] = value;
        out += some ? 2 - static_cast<std::uint32_t>(alone) : 0;
        stretchStart = some ? last + 1 : stretchStart;
    };
    while (ends != 0) {
        step();
        step();
        step();
        step();
    }
    scan.out = out;
    scan.stretchStart = stretchStart;
}

void finishScan(RunScan& scan) {
    scan.output.cursor = static_cast<std::uint32_t>(scan.out - scan.output.buffer);
    scan.output.room = kBlockSize - scan.output.cursor;
}

void encodePlaneLineByEnds(OutputStream& output, const std::uint8_t* bytes, std::uint32_t length, bool vectors) {
    RunScan scan{output, bytes, output.buffer + output.cursor};
    for (std::uint32_t base = 0; base < length; base += 64) {
        emitStretches(scan, base, stretchEnds(bytes, base, length, 64, vectors));
    }
    finishScan(scan);
}

#if defined(__x86_64__)

// After a vector step, which may have stored up to kBlockSlack bytes past
// the block's end: a full block is written and what lies behind it starts
// the next one.
[[gnu::always_inline]] inline std::uint8_t* settleBlockEnd(OutputStream& output, std::uint8_t* out) {
    std::uint8_t* const blockEnd = output.buffer + kBlockSize;
    if (out < blockEnd) [[likely]] return out;
    const auto over = static_cast<std::uint32_t>(out - blockEnd);
    writeBlock(output);
    std::memcpy(output.buffer, blockEnd, over);
    return output.buffer + over;
}

// For each 8-bit mask, the positions of its set bits, lowest first, as the
// byte indices of a shuffle that packs those bytes together.
constexpr std::array<std::uint64_t, 256> packIndices = [] {
    std::array<std::uint64_t, 256> table{};
    for (std::uint32_t mask = 0; mask < 256; ++mask) {
        std::uint32_t packed = 0;
        for (std::uint32_t bit = 0; bit < 8; ++bit) {
            if ((mask >> bit & 1) != 0) table[mask] |= std::uint64_t{bit} << (8 * packed++);
        }
    }
    return table;
}();

// Writes the bytes of `pairs` whose bit in `keep` is set, in order; may
// write garbage up to 16 bytes past the start.
[[gnu::target("avx2,popcnt"), gnu::always_inline]] inline std::uint8_t* packBytes(std::uint8_t* out, __m128i pairs,
                                                                                std::uint32_t keep) {
    std::uint32_t low = keep & 0xFF;
    std::uint32_t high = keep >> 8 & 0xFF;
    __m128i indices = _mm_set_epi64x(static_cast<long long>(packIndices[high] + 0x0808080808080808ull),
                                     static_cast<long long>(packIndices[low]));
    __m128i packed = _mm_shuffle_epi8(pairs, indices);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
    out += __builtin_popcount(low);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_unpackhi_epi64(packed, packed));
    return out + __builtin_popcount(high);
}

// Where stretches are short, 32 bytes at a time without a branch per
// stretch: each byte's stretch length comes from the position of the last
// stretch start before it (a running maximum across the lanes), each stretch
// end gives its count byte and its byte, and the bytes to keep are packed
// together by shuffles. Two 16-byte halves, each with the length carried in.
// Elsewhere the stretches one by one.
[[gnu::target("avx2,popcnt,bmi"), gnu::always_inline]] inline void encode32(RunScan& scan, std::uint32_t base,
                                                                          __m256i these, __m256i ends,
                                                                          std::uint32_t endBits) {
    // Lane j of each half holds 64 + j: positions with room below for a carried length.
    const __m256i position = _mm256_setr_epi8(64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79,
                                              64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79);
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i marker = _mm256_set1_epi8(static_cast<char>(kRunMarker));
    // The bytes of each half's first stretch that lie before the half.
    const std::uint32_t carryLow = base - scan.stretchStart;
    const std::uint32_t lowEnds = endBits & 0xFFFF;
    const std::uint32_t carryHigh =
        lowEnds != 0 ? static_cast<std::uint32_t>(std::countl_zero(lowEnds)) - 16 : carryLow + 16;
    // Few stretches go one by one. Only the first stretch can pass 63 bytes:
    // those after it start here.
    if (__builtin_popcount(endBits) < 6 ||
        carryLow + static_cast<std::uint32_t>(std::countr_zero(endBits)) >= kLongestRun) {
        emitStretches(scan, base, endBits);
        return;
    }
    __m256i starts = _mm256_and_si256(_mm256_slli_si256(ends, 1), position);
    __m256i carried = _mm256_setr_epi32(static_cast<int>(64 - std::min(carryLow, 64u)), 0, 0, 0,
                                        static_cast<int>(64 - std::min(carryHigh, 64u)), 0, 0, 0);
    starts = _mm256_max_epu8(starts, carried);
    starts = _mm256_max_epu8(starts, _mm256_slli_si256(starts, 1));
    starts = _mm256_max_epu8(starts, _mm256_slli_si256(starts, 2));
    starts = _mm256_max_epu8(starts, _mm256_slli_si256(starts, 4));
    starts = _mm256_max_epu8(starts, _mm256_slli_si256(starts, 8));
    __m256i counts = _mm256_sub_epi8(_mm256_add_epi8(position, one), starts);
    __m256i countBytes = _mm256_add_epi8(counts, marker);
    __m256i high = _mm256_cmpeq_epi8(_mm256_max_epu8(these, marker), these);
    __m256i alone = _mm256_andnot_si256(high, _mm256_cmpeq_epi8(counts, one));
    __m256i keepCount = _mm256_andnot_si256(alone, ends);
    __m256i pairsLow = _mm256_unpacklo_epi8(countBytes, these);
    __m256i pairsHigh = _mm256_unpackhi_epi8(countBytes, these);
    auto keepLow = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_unpacklo_epi8(keepCount, ends)));
    auto keepHigh = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_unpackhi_epi8(keepCount, ends)));
    // Up to 64 bytes come out, and the stores reach 16 bytes further: all
    // within the room behind the block.
    std::uint8_t* out = scan.out;
    out = packBytes(out, _mm256_castsi256_si128(pairsLow), keepLow & 0xFFFF);
    out = packBytes(out, _mm256_castsi256_si128(pairsHigh), keepHigh & 0xFFFF);
    out = packBytes(out, _mm256_extracti128_si256(pairsLow, 1), keepLow >> 16);
    out = packBytes(out, _mm256_extracti128_si256(pairsHigh, 1), keepHigh >> 16);
    scan.out = settleBlockEnd(scan.output, out);
    scan.stretchStart = base + 32 - static_cast<std::uint32_t>(__builtin_clz(endBits));
}

// 0xFF for each of the 32 bytes at `bytes` that differs from the byte after it.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i stretchEnds32(const std::uint8_t* bytes, __m256i& these) {
    these = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 1));
    return _mm256_xor_si256(_mm256_cmpeq_epi8(these, next), _mm256_set1_epi8(-1));
}

// 64 bytes a step while the line has a byte after them: few stretches go
// one by one, many 32 at a time.
[[gnu::target("avx2,popcnt,bmi")]] void encodePlaneLineAvx2(OutputStream& output, const std::uint8_t* bytes,
                                                             std::uint32_t length) {
    RunScan scan{output, bytes, output.buffer + output.cursor};
    std::uint32_t base = 0;
    for (; base + 64 < length; base += 64) {
        __m256i theseLow;
        __m256i theseHigh;
        __m256i endsLow = stretchEnds32(bytes + base, theseLow);
        __m256i endsHigh = stretchEnds32(bytes + base + 32, theseHigh);
        auto bitsLow = static_cast<std::uint32_t>(_mm256_movemask_epi8(endsLow));
        auto bitsHigh = static_cast<std::uint32_t>(_mm256_movemask_epi8(endsHigh));
        std::uint64_t endBits = bitsLow | static_cast<std::uint64_t>(bitsHigh) << 32;
        if (__builtin_popcountll(endBits) < 12) {
            emitStretches(scan, base, endBits);
            continue;
        }
        encode32(scan, base, theseLow, endsLow, bitsLow);
        encode32(scan, base + 32, theseHigh, endsHigh, bitsHigh);
    }
    for (; base < length; base += 64) emitStretches(scan, base, stretchEnds(bytes, base, length, 64, true));
    finishScan(scan);
}

// The same 64 bytes at a time with the processor's byte compression: the
// positions of the stretch ends and their bytes are packed to the front, each
// count is the difference of an end and the one before, the count bytes and
// bytes are interleaved by a byte permute, and the pairs to keep packed once
// more (at half the width for at most 16 stretches), a step that a block
// without lone bytes goes without. No step depends on how many stretches
// there are, beyond a second half for more than 32.
//
// Byte j of `position`: 64 + j, so that the end before the first, 63 bytes
// back at most, still has a position. The byte permutes: each byte from the
// one before; the pairs of count byte and byte of the first and the last 32.
struct CompressIndices {
    alignas(64) std::array<std::uint8_t, 64> position;
    alignas(64) std::array<std::uint8_t, 64> before;
    alignas(64) std::array<std::uint8_t, 64> firstPairs;
    alignas(64) std::array<std::uint8_t, 64> secondPairs;
};

constexpr CompressIndices compressIndices = [] {
    CompressIndices t{};
    for (std::uint32_t j = 0; j < 64; ++j) {
        t.position[j] = static_cast<std::uint8_t>(64 + j);
        t.before[j] = static_cast<std::uint8_t>(j == 0 ? 0 : j - 1);
        t.firstPairs[j] = static_cast<std::uint8_t>(j % 2 == 0 ? j / 2 : 64 + j / 2);
        t.secondPairs[j] = static_cast<std::uint8_t>(j % 2 == 0 ? 32 + j / 2 : 96 + j / 2);
    }
    return t;
}();

#define KESTRANE_AVX512_TARGET "avx2,avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt"

// The stretches ending at the set bits of `endBits` (bit k for byte `base` + k).
[[gnu::target(KESTRANE_AVX512_TARGET), gnu::always_inline]] inline void encode64(RunScan& scan, std::uint32_t base,
                                                                               __m512i these, std::uint64_t endBits) {
    const __m512i position = _mm512_load_si512(compressIndices.position.data());
    const __m512i before = _mm512_load_si512(compressIndices.before.data());
    const __m512i firstPairs = _mm512_load_si512(compressIndices.firstPairs.data());
    const __m512i secondPairs = _mm512_load_si512(compressIndices.secondPairs.data());
    const __m512i marker = _mm512_set1_epi8(static_cast<char>(kRunMarker));
    constexpr std::uint64_t kEvenBits = 0x5555555555555555ull;
    // Only the first stretch can pass 63 bytes: those after it start here.
    const std::uint32_t carried = base - scan.stretchStart;
    if (endBits == 0 || carried + static_cast<std::uint32_t>(std::countr_zero(endBits)) >= kLongestRun) {
        emitStretches(scan, base, endBits);
        return;
    }
    const auto ends = static_cast<std::uint32_t>(__builtin_popcountll(endBits));
    const __m512i endAt = _mm512_maskz_compress_epi8(endBits, position);
    // The end before each end; before the first, the one the stretch carried in ends after.
    const __m512i endBefore =
        _mm512_mask_permutexvar_epi8(_mm512_set1_epi8(static_cast<char>(63 - carried)), ~1ull, before, endAt);
    const __m512i counts = _mm512_sub_epi8(endAt, endBefore);
    const __m512i values = _mm512_maskz_compress_epi8(endBits, these);
    const __m512i countBytes = _mm512_add_epi8(counts, marker);
    const std::uint64_t valid = _bzhi_u64(~0ull, ends);
    // A lone byte below C0: an end whose byte before ends a stretch too, or
    // starts the step with nothing carried in; bit i for stretch i.
    const std::uint64_t aloneAt = endBits & (endBits << 1 | static_cast<std::uint64_t>(carried == 0)) &
                                  _mm512_cmplt_epu8_mask(these, marker);
    const std::uint64_t alone = _pext_u64(aloneAt, endBits);
    // Each step stores at most 128 bytes from where the block's bytes end:
    // all within the room behind the block.
    scan.stretchStart = base + 64 - static_cast<std::uint32_t>(std::countl_zero(endBits));
    const __m512i firstPairBytes = _mm512_permutex2var_epi8(countBytes, firstPairs, values);
    if (alone == 0 && ends <= 32) {
        _mm512_storeu_si512(scan.out, firstPairBytes);
        scan.out = settleBlockEnd(scan.output, scan.out + 2 * ends);
        return;
    }
    // Bit 2 i: keep stretch i's count byte; bit 2 i + 1: keep its byte.
    const std::uint64_t keepFirst = _pdep_u64(valid & ~alone, kEvenBits) | _pdep_u64(valid, ~kEvenBits);
    if (ends <= 16) {
        // Sixteen pairs at most: a compression of half the width does.
        const __m256i packed = _mm256_maskz_compress_epi8(static_cast<__mmask32>(keepFirst),
                                                          _mm512_maskz_extracti64x4_epi64(0xF, firstPairBytes, 0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(scan.out), packed);
        scan.out = settleBlockEnd(scan.output, scan.out + __builtin_popcountll(keepFirst));
        return;
    }
    const __m512i first = _mm512_maskz_compress_epi8(keepFirst, firstPairBytes);
    const auto firstCount = static_cast<std::uint32_t>(__builtin_popcountll(keepFirst));
    std::uint32_t count = firstCount;
    __m512i second = first;
    if (ends > 32) {
        const std::uint64_t keepSecond =
            _pdep_u64((valid & ~alone) >> 32, kEvenBits) | _pdep_u64(valid >> 32, ~kEvenBits);
        second = _mm512_maskz_compress_epi8(keepSecond, _mm512_permutex2var_epi8(countBytes, secondPairs, values));
        count += static_cast<std::uint32_t>(__builtin_popcountll(keepSecond));
    }
    _mm512_storeu_si512(scan.out, first);
    _mm512_storeu_si512(scan.out + firstCount, second);
    scan.out = settleBlockEnd(scan.output, scan.out + count);
}

[[gnu::target(KESTRANE_AVX512_TARGET)]] void encodePlaneLineAvx512(OutputStream& output, const std::uint8_t* bytes,
                                                                  std::uint32_t length) {
    RunScan scan{output, bytes, output.buffer + output.cursor};
    std::uint32_t base = 0;
    for (; base + 64 < length; base += 64) {
        const __m512i these = _mm512_loadu_si512(bytes + base);
        encode64(scan, base, these, _mm512_cmpneq_epi8_mask(these, _mm512_loadu_si512(bytes + base + 1)));
    }
    // The line's last bytes by masked loads, which read nothing after the
    // line; its last byte ends a stretch.
    const std::uint32_t left = length - base;
    const std::uint64_t inLine = _bzhi_u64(~0ull, left);
    const __m512i these = _mm512_maskz_loadu_epi8(inLine, bytes + base);
    const __m512i next = _mm512_maskz_loadu_epi8(inLine >> 1, bytes + base + 1);
    encode64(scan, base, these,
             (_mm512_cmpneq_epi8_mask(these, next) & (inLine >> 1)) | std::uint64_t{1} << (left - 1));
    finishScan(scan);
}

#undef KESTRANE_AVX512_TARGET

#endif

void encodePlaneLine(OutputStream& output, const std::uint8_t* bytes, std::uint32_t length) {
    switch (streamLevel()) {
#if defined(__x86_64__)
        case StreamLevel::avx512:
            encodePlaneLineAvx512(output, bytes, length);
            return;
        case StreamLevel::avx2:
            encodePlaneLineAvx2(output, bytes, length);
            return;
#endif
        case StreamLevel::portable:
            encodePlaneLineByEnds(output, bytes, length, false);
            return;
        default:
            encodePlaneLineByEnds(output, bytes, length, true);
            return;
    }
}

}  // namespace

void writeBlock(OutputStream& output) {
    writeOut(output, kBlockSize);
}

void flushOutput(OutputStream& output) {
    if (output.room < kBlockSize) writeOut(output, kBlockSize - output.room);
}

void writeByte(OutputStream& output, std::uint8_t value) {
    output.buffer[output.cursor++] = value;
    if (--output.room == 0) writeBlock(output);
}

void emitRun(OutputStream& output, std::uint32_t count, std::uint8_t value) {
    if (count >= 2 || value >= kRunMarker) {
        writeByte(output, static_cast<std::uint8_t>(kRunMarker + count));
    }
    writeByte(output, value);
}

void padPlaneLine(const PictureGeometry& geometry, std::uint8_t* planeLine) {
    // A mask byte of 0 is never applied: it may lie before the plane line.
    if (geometry.padMask[0] != 0) planeLine[geometry.lastWordOffset] |= geometry.padMask[0];
    if (geometry.padMask[1] != 0) planeLine[geometry.lastWordOffset + 1] |= geometry.padMask[1];
    if (geometry.padBytes != 0) std::memset(planeLine + geometry.lastWordOffset + 2, 0xFF, geometry.padBytes);
}

void encodeLine(OutputStream& output, const PictureGeometry& geometry, std::uint8_t* line) {
    for (std::uint32_t plane = 0; plane < geometry.outputPlaneCount; ++plane) {
        std::uint8_t* planeLine = line + plane * geometry.outputBytesPerPlaneLine;
        padPlaneLine(geometry, planeLine);
        encodePlaneLine(output, planeLine, geometry.outputBytesPerPlaneLine);
    }
}

void encodeLineKept(OutputStream& output, const PictureGeometry& geometry, std::uint8_t* line, KeptBytes& kept) {
    kept.length = 0;
    kept.whole = true;
    output.keeping = &kept;
    output.keptFrom = output.cursor;
    encodeLine(output, geometry, line);
    keepBytes(output, output.cursor);
    output.keeping = nullptr;
    if (!kept.whole) kept.length = 0;
}

void writeKeptBytes(OutputStream& output, const KeptBytes& kept) {
    BlockWriter writer(output);
    writer.putBytes(kept.bytes, kept.length);
    writer.finish();
}

void writeRawLine(OutputStream& output, const PictureGeometry& geometry, std::uint8_t* line) {
    for (std::uint32_t plane = 0; plane < geometry.outputPlaneCount; ++plane) {
        std::uint8_t* planeLine = line + plane * geometry.outputBytesPerPlaneLine;
        padPlaneLine(geometry, planeLine);
        BlockWriter writer(output);
        writer.putBytes(planeLine, geometry.fileBytesPerPlaneLine);
        writer.finish();
    }
}

void copyLines(Conversion& conversion) {
    for (std::uint32_t line = 0; line < conversion.geometry.lineCount; ++line) {
        decodeLine(conversion.input, conversion.geometry, conversion.workSegment);
        encodeLine(conversion.output, conversion.geometry, conversion.workSegment);
    }
}

void writeRawLines(Conversion& conversion) {
    for (std::uint32_t line = 0; line < conversion.geometry.lineCount; ++line) {
        decodeLine(conversion.input, conversion.geometry, conversion.workSegment);
        writeRawLine(conversion.output, conversion.geometry, conversion.workSegment);
    }
}

void copyTrailingBytes(Conversion& conversion) {
    InputStream& input = conversion.input;
    do {
        BlockWriter writer(conversion.output);
        writer.putBytes(input.buffer + input.cursor, input.left);
        writer.finish();
        input.cursor += input.left;
        input.left = 0;
    } while (refillInput(input));
}
