/*
 * Olvex: the capability table reader.
 *
 * Plain functions over the maker's capability table files (little-endian whatever the host).
 * A file is read whole at its first query and kept, decoded and indexed, for the next queries of
 * the same path as long as the file on disk stays the same: every query looks up its device,
 * inode, size, modification and change times, and a file replaced or rewritten is read anew. A
 * file changed less than two seconds before it was read is not kept (a change within the same
 * tick of the file system's clock would not show), and neither is a file above 4 MiB, which is
 * read piecewise at each query; at most 8 files are kept, the least recently used going first.
 * Inside a query scope (TXBeginQueryScope) the look-up is made once per file for the whole scope.
 * Calls may run on several threads at once.
 *
 * `name` is the table file's name and `folder` the folder holding it, both zero-terminated UTF-8.
 * The path is folder + "/" (unless folder already ends with one) + name and must stay below
 * TX_MAX_PATH bytes.
 *
 * Results are signed 16-bit: a count (or format type) of 0 or more, or one of the TX_ERR_* codes.
 */
#ifndef OLVEX_OLVEX_H
#define OLVEX_OLVEX_H

#include <stddef.h>
#include <stdint.h>

#if defined(OLVEX_BUILDING)
#define OLVEX_API __attribute__((visibility("default")))
#else
#define OLVEX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Three signed 32-bit values. As a condition: {slot of the condition vector (0..299), value, unused}.
 * As a result: the three values of one matching row of a value table, sign-extended to 32 bits. */
typedef struct tagTXCommonV {
    int32_t a;
    int32_t b;
    int32_t c;
} tagTXCommonV;

/* One string result: identifier, zero-terminated text, flag (264 bytes). */
typedef struct tagResultS {
    int32_t id;
    char text[256];
    int32_t flag;
} tagResultS;

#ifdef __cplusplus
static_assert(sizeof(tagTXCommonV) == 12, "tagTXCommonV is 12 bytes");
static_assert(sizeof(tagResultS) == 264, "tagResultS is 264 bytes");
static_assert(offsetof(tagResultS, text) == 4 && offsetof(tagResultS, flag) == 260, "tagResultS layout");
#else
_Static_assert(sizeof(tagTXCommonV) == 12, "tagTXCommonV is 12 bytes");
_Static_assert(sizeof(tagResultS) == 264, "tagResultS is 264 bytes");
#endif

/* Return codes. */
#define TX_OK                     ((int16_t)0)
#define TX_ERR_CONSISTENCY_READ   ((int16_t)-2001) /* the consistency table could not be read */
#define TX_ERR_INCONSISTENT       ((int16_t)-2003) /* the file is marked inconsistent */
#define TX_ERR_SLOT               ((int16_t)-2004) /* a condition names a slot outside 0..299 */
#define TX_ERR_MAIN_INFO          ((int16_t)-2005) /* main strings/values missing, unreadable, empty or too many */
#define TX_ERR_OPEN               ((int16_t)-2006) /* the file could not be opened (bad name/folder, path too long) */
/* Reader-level codes of one table read; the queries report them as their own codes
 * (TX_ERR_INDEX_READ, TX_ERR_VALUE_TABLE, TX_ERR_STRING_TABLE, TX_ERR_MAIN_INFO, ...). */
#define TX_ERR_RECORD             ((int16_t)-2007) /* a record is missing, or its sizes reach outside it */
#define TX_ERR_REDIRECT           ((int16_t)-2008) /* a redirect matched no row or came back to a visited table */
#define TX_ERR_DECODE             ((int16_t)-2010) /* a record body could not be decoded */
#define TX_ERR_NO_INDEX_MATCH     ((int16_t)-2009) /* the index table matched no row */
#define TX_ERR_TAG_GROUP          ((int16_t)-2020) /* the tag group could not be found */
#define TX_ERR_INDEX_READ         ((int16_t)-2021) /* the index table could not be read, or lists more than 39 tables */
#define TX_ERR_VALUE_TABLE        ((int16_t)-2023) /* the first listed header or a listed value table failed */
#define TX_ERR_STRING_TABLE       ((int16_t)-2024) /* a listed string table failed */
#define TX_ERR_FORMAT_TABLE       ((int16_t)-2025) /* the format table could not be read or is too short */
#define TX_ERR_STATUS             ((int16_t)-2030) /* a status word was not 0, or the format type is negative */

/* Limits. */
#define TX_MAX_PATH               288   /* a path of this many bytes or more is refused */
#define TX_CONDITION_SLOTS        300   /* condition vector slots 0..299 */
#define TX_MAX_ROWS_PER_TABLE     200   /* matched rows of one listed table */
#define TX_MAX_INDEX_IDS          39    /* tables listed for one category */
#define TX_MAX_VALUE_TABLE_BYTES  2400  /* matched values of one listed value table */
#define TX_MAX_STRING_TABLE_BYTES 52800 /* matched records of one listed string table */
/* The most results one category query can give: strings and 32-bit value triples 200 per table
 * (7800); narrower values up to 2400 bytes per table, i.e. 800 triples of 8-bit values (31200). */
#define TX_MAX_CATEGORY_RESULTS   (TX_MAX_ROWS_PER_TABLE * TX_MAX_INDEX_IDS)
#define TX_MAX_CATEGORY_VALUE_RESULTS ((TX_MAX_VALUE_TABLE_BYTES / 3) * TX_MAX_INDEX_IDS)
#define TX_MAX_MAIN_RESULTS       32767 /* a count must fit the 16-bit result */

/* ---- The six queries ---------------------------------------------------------------------- */

/* Value 2 of table 1000, or TX_ERR_OPEN, TX_ERR_FORMAT_TABLE, TX_ERR_STATUS.
 * Does not look at the consistency value. */
OLVEX_API int16_t TXGetTableFormatType(const char* name, const char* folder);

/* Main strings (table 1001) and main values (table 1002). Both counts are set to 0 first.
 * Returns 0 or a code. Room for TX_MAX_MAIN_RESULTS entries in each array is assumed;
 * prefer TXGetMainInfoBounded. */
OLVEX_API int16_t TXGetMainInfo(const char* name, const char* folder, tagResultS* strings,
                                tagTXCommonV* values, int16_t* nStrings, int16_t* nValues);

/* Value triples (index 1003) or strings (index 1004) of a category for a set of conditions.
 * Returns the number of results written to `out`, or a code. Room for TX_MAX_CATEGORY_VALUE_RESULTS
 * triples (V) or TX_MAX_CATEGORY_RESULTS strings (S) is assumed; prefer the Bounded forms below. */
OLVEX_API int16_t TXGetCategoryInfoV(const char* name, const char* folder, int32_t mainKey,
                                     const tagTXCommonV* conds, tagTXCommonV* out, int16_t nConds);
OLVEX_API int16_t TXGetCategoryInfoS(const char* name, const char* folder, int32_t mainKey,
                                     const tagTXCommonV* conds, tagResultS* out, int16_t nConds);

/* The block table of a category (index 1005) in plain form, owned by the caller and freed with
 * TXFreeTable; null on any failure. */
OLVEX_API void* TXGetTable(const char* name, const char* folder, int32_t mainKey,
                           const tagTXCommonV* conds, int16_t nConds);
/* Frees a block returned by TXGetTable; null is ignored. Returns null. */
OLVEX_API void* TXFreeTable(void* block);

/* ---- Capacity-bounded entry points ---------------------------------------------------------
 * Same as the queries above, with the room of the caller's output array given in results
 * (not bytes). A query whose results do not fit fails instead of writing past the array:
 * TX_ERR_VALUE_TABLE (V) or TX_ERR_STRING_TABLE (S) for the table whose results no longer fit,
 * TX_ERR_MAIN_INFO for main info. Results of earlier tables stay written, as with every failure.
 * A capacity below 0 is treated as 0. The V form refuses a category whose tables hold strings
 * (TX_ERR_VALUE_TABLE) and the S form one whose tables hold integers (TX_ERR_STRING_TABLE),
 * since the results would not have the layout of the caller's array. */
OLVEX_API int16_t TXGetCategoryInfoVBounded(const char* name, const char* folder, int32_t mainKey,
                                            const tagTXCommonV* conds, int16_t nConds,
                                            tagTXCommonV* out, int32_t capacity);
OLVEX_API int16_t TXGetCategoryInfoSBounded(const char* name, const char* folder, int32_t mainKey,
                                            const tagTXCommonV* conds, int16_t nConds,
                                            tagResultS* out, int32_t capacity);
OLVEX_API int16_t TXGetMainInfoBounded(const char* name, const char* folder,
                                       tagResultS* strings, int32_t stringCapacity,
                                       tagTXCommonV* values, int32_t valueCapacity,
                                       int16_t* nStrings, int16_t* nValues);

/* ---- Query scopes ----------------------------------------------------------------------------
 * A caller that makes many queries for one answer brackets them with these (per thread; nested
 * pairs count as the outermost one). Inside a scope, a kept file is looked up on disk at its first
 * query of the scope only: the later queries of the scope take it as it was then, so that they see
 * one version of it. Outside any scope every query looks the file up. */
OLVEX_API void TXBeginQueryScope(void);
OLVEX_API void TXEndQueryScope(void);

#ifdef __cplusplus
}
#endif

#endif /* OLVEX_OLVEX_H */
