// Version texts carried by the library.
namespace olvex {
extern const char kReaderVersion[];
extern const char kPortabilityVersion[];
const char kReaderVersion[] = "VANDRELS_TORVEX_1.04.01.001";
const char kPortabilityVersion[] = "VANDRELS_WXVS_1.62.01.001";
}  // namespace olvex
