#pragma once
// A scripted stand-in for the application server's late-bound object: it records each call and
// answers with the prepared result and answer array, or throws the prepared error (as an
// unreachable server when `unavailable`).

#include <QString>

#include <optional>
#include <vector>

#include "platform/core/errors.h"
#include "remote/lateboundcaller.h"

namespace quenda::test {

class FakeCaller : public LateBoundCaller {
public:
    struct Call {
        QString method;
        std::vector<CallArgument> arguments;
    };

    Variant Invoke(const QString& pMetodo, std::vector<CallArgument>& pArgumentos) override {
        calls.push_back({pMetodo, pArgumentos});
        if (error && unavailable)
            throw ServidorNoDisponible(*error);
        if (error)
            throw Exception(*error);
        if (pArgumentos.size() > 1)
            pArgumentos[1].value = answer;
        return result;
    }

    Variant result = Variant(0);
    Variant answer = Variant::fromList({Variant(QString())});
    std::optional<QString> error;
    bool unavailable = false;  // the error is that the server cannot be reached
    std::vector<Call> calls;
};

}  // namespace quenda::test
