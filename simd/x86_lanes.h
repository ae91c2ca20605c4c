// The x86-64 integer vectors of each width as policies that one template
// takes: 16 bytes (from SSSE3 on), 32 (AVX2) and 64 (AVX-512 BW), each with
// the same few operations, where the compilers' generic vectors have none
// (byte shuffles within 16-byte lanes, multiply-adds of byte and word
// pairs, high halves of products). A width exists only in files compiled
// with its instructions. Included by level code only, in its level's
// namespace (simd/level.h).
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "simd/level.h"

namespace kestrane::KESTRANE_LEVEL {

#if defined(__SSSE3__)
struct X86Lanes128 {
    using V = __m128i;
    static V load(const std::uint8_t* from) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)); }
    // 16 bytes, in every 16-byte lane.
    static V loadInEveryLane(const std::uint8_t* from) { return load(from); }
    static V bytes(std::uint8_t value) { return _mm_set1_epi8(static_cast<char>(value)); }
    static V words(std::uint16_t value) { return _mm_set1_epi16(static_cast<short>(value)); }
    static V doubleWords(std::uint32_t value) { return _mm_set1_epi32(static_cast<int>(value)); }
    static V bitAnd(V a, V b) { return _mm_and_si128(a, b); }
    static V bitOr(V a, V b) { return _mm_or_si128(a, b); }
    static V addWords(V a, V b) { return _mm_add_epi16(a, b); }
    static V wordsRight(V a, int bits) { return _mm_srli_epi16(a, bits); }
    static V wordsLeft(V a, int bits) { return _mm_slli_epi16(a, bits); }
    // Byte k: byte `indices[k] & 15` of the table's 16-byte lane.
    static V lookUp(V table, V indices) { return _mm_shuffle_epi8(table, indices); }
    // Unsigned bytes of `a` times signed bytes of `b`, pairs added into words.
    static V addBytePairs(V a, V b) { return _mm_maddubs_epi16(a, b); }
    // Words of `a` times words of `b`, pairs added into double words.
    static V addWordPairs(V a, V b) { return _mm_madd_epi16(a, b); }
    static V highProducts(V a, V b) { return _mm_mulhi_epu16(a, b); }
};
#endif

#if defined(__AVX2__)
struct X86Lanes256 {
    using V = __m256i;
    static V load(const std::uint8_t* from) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)); }
    static V loadInEveryLane(const std::uint8_t* from) {
        return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    }
    static V bytes(std::uint8_t value) { return _mm256_set1_epi8(static_cast<char>(value)); }
    static V words(std::uint16_t value) { return _mm256_set1_epi16(static_cast<short>(value)); }
    static V doubleWords(std::uint32_t value) { return _mm256_set1_epi32(static_cast<int>(value)); }
    static V bitAnd(V a, V b) { return _mm256_and_si256(a, b); }
    static V bitOr(V a, V b) { return _mm256_or_si256(a, b); }
    static V addWords(V a, V b) { return _mm256_add_epi16(a, b); }
    static V wordsRight(V a, int bits) { return _mm256_srli_epi16(a, bits); }
    static V wordsLeft(V a, int bits) { return _mm256_slli_epi16(a, bits); }
    static V lookUp(V table, V indices) { return _mm256_shuffle_epi8(table, indices); }
    static V addBytePairs(V a, V b) { return _mm256_maddubs_epi16(a, b); }
    static V addWordPairs(V a, V b) { return _mm256_madd_epi16(a, b); }
    static V highProducts(V a, V b) { return _mm256_mulhi_epu16(a, b); }
};
#endif

#if defined(__AVX512BW__)
struct X86Lanes512 {
    using V = __m512i;
    static V load(const std::uint8_t* from) { return _mm512_loadu_si512(from); }
    static V loadInEveryLane(const std::uint8_t* from) {
        return _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    }
    static V bytes(std::uint8_t value) { return _mm512_set1_epi8(static_cast<char>(value)); }
    static V words(std::uint16_t value) { return _mm512_set1_epi16(static_cast<short>(value)); }
    static V doubleWords(std::uint32_t value) { return _mm512_set1_epi32(static_cast<int>(value)); }
    static V bitAnd(V a, V b) { return _mm512_and_si512(a, b); }
    static V bitOr(V a, V b) { return _mm512_or_si512(a, b); }
    static V addWords(V a, V b) { return _mm512_add_epi16(a, b); }
    // The count in a register: the compilers' forms with an immediate take it
    // signed (GCC) or unsigned (Clang); a constant count still becomes one.
    static V wordsRight(V a, int bits) { return _mm512_srl_epi16(a, _mm_cvtsi32_si128(bits)); }
    static V wordsLeft(V a, int bits) { return _mm512_sll_epi16(a, _mm_cvtsi32_si128(bits)); }
    static V lookUp(V table, V indices) { return _mm512_shuffle_epi8(table, indices); }
    static V addBytePairs(V a, V b) { return _mm512_maddubs_epi16(a, b); }
    static V addWordPairs(V a, V b) { return _mm512_madd_epi16(a, b); }
    static V highProducts(V a, V b) { return _mm512_mulhi_epu16(a, b); }
};
#endif

}  // namespace kestrane::KESTRANE_LEVEL
