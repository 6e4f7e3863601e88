#pragma once
// What the model reads of the dumps. The load parses each dump with the other members of these
// records skipped, never built: most of an item's bytes are texts, image links and price history
// that nothing here shows. A reader of a record (a view, an index, an item detail, or anyone who
// reads VeldranData's records) that starts reading another member adds it to the list in
// model_fields.cpp; the model-fields tests build every view over payloads parsed whole and parsed
// with these lists, and fail when the two differ.
#include <string_view>

#include "data/json_reader.h"

namespace ryx::veldran_data {

// The records of dump `name` and the members of them the model reads; null when it reads all of
// the dump.
const RecordFields* model_fields(std::string_view name);

}  // namespace ryx::veldran_data
