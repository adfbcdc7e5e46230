#pragma once
// JSON forms of the narration records, under the reading rules of
// util/json_fields.h (decode them with util::Decode or util::DecodeValue).
// A null record reads as the zero record.

#include <nlohmann/json.hpp>

#include "app/types/records.h"

namespace types {

void to_json(nlohmann::json& j, const Material& r);
void from_json(const nlohmann::json& j, Material& r);
void to_json(nlohmann::json& j, const NarrateTask& r);
void from_json(const nlohmann::json& j, NarrateTask& r);
void to_json(nlohmann::json& j, const NarrateSegment& r);
void from_json(const nlohmann::json& j, NarrateSegment& r);
void to_json(nlohmann::json& j, const Voice& r);
void from_json(const nlohmann::json& j, Voice& r);
void to_json(nlohmann::json& j, const VoiceDeploy& r);
void from_json(const nlohmann::json& j, VoiceDeploy& r);
void to_json(nlohmann::json& j, const Subtitle& r);
void from_json(const nlohmann::json& j, Subtitle& r);
void to_json(nlohmann::json& j, const ClipNarrate& r);
void from_json(const nlohmann::json& j, ClipNarrate& r);

}  // namespace types
