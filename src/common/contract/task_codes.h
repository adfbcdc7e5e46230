#pragma once
// The words and numbers that tell a narration task's state and kind: its
// status, its narration plan and what it is cut into. The service stores
// them and sends them to the page and the application as they are; the
// application reports its progress in the same words.

namespace contract {

// Statuses, in the order a task goes through them.
inline constexpr const char* kStatusNew = "INIT";
inline constexpr const char* kStatusWriting = "GENING";  // the script is being written
inline constexpr const char* kStatusWritten = "GENOK";   // script written; waits for or goes to the application
inline constexpr const char* kStatusClip = "CLIP";
inline constexpr const char* kStatusVoiced = "VOICEOK";
inline constexpr const char* kStatusEditing = "EDITING";
inline constexpr const char* kStatusCompound = "COMPOUND";
inline constexpr const char* kStatusExportDraft = "EXPORT_DRAFT";
inline constexpr const char* kStatusSuccess = "SUCCESS";
inline constexpr const char* kStatusFail = "FAIL";

// Narration plans.
inline constexpr int kPlanWithSourceSound = 1;  // narration with shots that keep the source's sound
inline constexpr int kPlanNarrationOnly = 2;
inline constexpr int kPlanSubtitled = 3;        // subtitle narration, no speech
inline constexpr int kPlanGiven = 9;            // set by a service; written as narration only

// What a task is cut into.
inline constexpr int kTargetVideo = 1;
inline constexpr int kTargetShotEditor = 2;  // stops after the script for the user to edit
inline constexpr int kTargetDraft = 3;       // an editor draft

}  // namespace contract
