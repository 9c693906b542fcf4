/*
 * Neither method waits for or reads a reply, so the caller has its answer at once and no state is
 * kept between calls.
 */
#include "host/package/consolemessageservice.h"

#include <cstdio>

#include "host/package/widgetmessageservice.h"

namespace quenda {

MessageButton ConsoleMessageService::show(const MessageRequest& request) {
    // Without a title the separator is dropped too, leaving the text alone on the line.
    const QString line = request.title.isEmpty()
                             ? WidgetMessageService::displayText(request.text)
                             : request.title + QStringLiteral(": ") +
                                   WidgetMessageService::displayText(request.text);
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    return effectiveDefaultButton(request);
}

std::optional<QString> ConsoleMessageService::input(const InputRequest& request) {
    return request.defaultText;
}

}  // namespace quenda
