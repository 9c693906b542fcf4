// The server's check of client command texts: any text is accepted as one SELECT or refused
// with an error, never a crash; an accepted text passes the check again as it will be run.
#include <cstdint>

#include "fuzzsupport.h"
#include "server/security/sqltext.h"

using namespace quenda;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString sql = fuzz::inputText(data, size);
    try {
        server::normalizeSqlWhitespace(sql);
        server::splitSqlScript(sql);
    } catch (const Exception&) {
    }
    server::SelectStatementInfo info;
    try {
        info = server::checkReadOnlySelect(sql);
    } catch (const Exception&) {
        return 0;
    }
    try {
        const server::SelectStatementInfo again = server::checkReadOnlySelect(info.text);
        if (again.mainTable != info.mainTable || again.placeholders != info.placeholders)
            fuzz::broken("the text to run reads differently", info.text);
    } catch (const Exception& e) {
        fuzz::broken("the text to run is refused", info.text + " : " + e.message());
    }
    return 0;
}
