#pragma once
// The words with which a task run reports its progress to the service.

namespace types {

inline constexpr const char* kStatusClip = "CLIP";
inline constexpr const char* kStatusVoiceOK = "VOICEOK";
inline constexpr const char* kStatusEditing = "EDITING";
inline constexpr const char* kStatusCompound = "COMPOUND";
inline constexpr const char* kStatusExportDraft = "EXPORT_DRAFT";
inline constexpr const char* kStatusSuccess = "SUCCESS";
inline constexpr const char* kStatusFail = "FAIL";

}  // namespace types
