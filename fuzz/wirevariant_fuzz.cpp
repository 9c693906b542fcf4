// The server's reading of call arguments: any bytes as a call request, every argument decoded
// from its wire form; what decodes goes out and comes back the same.
#include <cstdint>

#include "fuzzsupport.h"
#include "proto/quenda.pb.h"
#include "proto/variantcodec.h"

using namespace quenda;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    wire::CallRequest request;
    if (!request.ParseFromArray(data, int(size)))
        return 0;
    for (const wire::Argument& argument : request.args()) {
        Variant value;
        try {
            value = wire::fromWire(argument.value());
        } catch (const VariantError&) {
            continue;  // refused: out of range or nested too deep
        }
        Variant again;
        try {
            again = wire::fromWire(wire::toWire(value));
        } catch (const VariantError& e) {
            fuzz::broken("a decoded value does not go back out", e.message());
        }
        if (!fuzz::sameVariant(value, again))
            fuzz::broken("round trip changed", value.describe() + " / " + again.describe());
    }
    return 0;
}
