/* A survey plug-in for the tests: writes what it was handed to the file named by
 * $FAKE_QUORRIN_RECORD ("name\noption\nlength\n" and then the contents) and answers
 * $FAKE_QUORRIN_RESULT (default 1). */
#include <Tesmer/QuorrinPlugin.h>

#include <stdio.h>
#include <stdlib.h>

__attribute__((visibility("default"))) int32_t QuorrinWriteAppInfo(const char* contents,
                                                                   size_t contentsLength,
                                                                   const char* name,
                                                                   int32_t option)
{
    const char* record = getenv("FAKE_QUORRIN_RECORD");
    if (record) {
        FILE* f = fopen(record, "wb");
        if (f) {
            fprintf(f, "%s\n%d\n%zu\n", name, (int)option, contentsLength);
            fwrite(contents, 1, contentsLength, f);
            fclose(f);
        }
    }
    const char* result = getenv("FAKE_QUORRIN_RESULT");
    return result ? atoi(result) : 1;
}
