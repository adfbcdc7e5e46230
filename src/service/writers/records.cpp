/*
 * Turns a ScriptShot into JSON; nlohmann::json finds the function through the type's namespace.
 */
#include <nlohmann/json.hpp>

#include "service/writers/writers.h"

namespace localservice::writers {

void to_json(nlohmann::json& json, const ScriptShot& shot) {
  json = {{"start", shot.start}, {"end", shot.end}, {"narration", shot.narration}, {"ost", shot.ost}};
}

}  // namespace localservice::writers
