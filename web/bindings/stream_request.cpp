/*
 * Fills a fresh plan::Request from the page's choices; only the row texts are parsed here.
 */
#include "web/bindings/stream_request.h"

#include <utility>

std::string StreamRequest(const StreamChoices& choices, const std::string& input,
                          plan::Request& request) {
    request = {};
    request.inputs = {plan::InputFile{input, {}}};
    request.format = choices.format;
    request.channels = choices.channels;
    request.time = choices.time;
    request.settingsBlock = !choices.plain;
    request.where = plan::Destination::kStream;
    RowChoiceParse rows = ParseRowChoice(choices.rows);
    // Stored even when parsing failed, so check the returned sentence before using the rows.
    request.rows = rows.choice;
    return std::move(rows.error);
}
