// tolvi-catalogue: writes the call catalogue, the one description of every call
// that the clients, the documentation and the tests read, from the call rows
// themselves; and renders the API reference from that catalogue.
//
//   tolvi-catalogue json OUT.json
//   tolvi-catalogue markdown CATALOGUE.json OUT.md
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "api_reference.h"
#include "atomic_file.h"
#include "call_catalogue.h"

namespace tolvi {
namespace {

int writeText(const char *path, const std::string &content) {
    if (int error = writeFileAtomically(path, content.data(), content.size(), 0644)) {
        std::fprintf(stderr, "tolvi-catalogue: cannot write %s: %s\n", path, std::strerror(error));
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace tolvi

int main(int argc, char **argv) {
    using namespace tolvi;
    std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "json" && argc == 3) {
        JsonPtr catalogue = buildCatalogue();
        if (!catalogue) return 1;
        char *dumped = json_dumps(catalogue.get(), JSON_INDENT(1) | JSON_PRESERVE_ORDER);
        std::string content = std::string(dumped) + "\n";
        std::free(dumped);
        return writeText(argv[2], content);
    }
    if (mode == "markdown" && argc == 4) {
        json_error_t error;
        JsonPtr catalogue(json_load_file(argv[2], 0, &error));
        if (!catalogue) {
            std::fprintf(stderr, "tolvi-catalogue: %s:%d: %s\n", argv[2], error.line, error.text);
            return 1;
        }
        return writeText(argv[3], renderMarkdown(catalogue.get()));
    }
    std::fprintf(stderr,
                 "usage: tolvi-catalogue json OUT.json\n"
                 "       tolvi-catalogue markdown CATALOGUE.json OUT.md\n");
    return 2;
}
