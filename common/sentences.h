#pragma once
// The sentences that more than one of Mirel's programs shows, each in one
// place, so that the programs say one thing in the same words. A program's
// own sentences header names each one it shows, beside its own sentences.
// Each is a character array, which serves wherever its literal would.

namespace mirel::sentences {

// mirel-desktop and mirel-notch: a screen capture that failed, and the
// answer to a review whose request is gone.
inline constexpr char kCouldNotCaptureScreen[] = "Could not capture the screen.";
inline constexpr char kRequestNoLongerActive[] = "This request is no longer active.";

// mirel-desktop and mirel-llama: a context size the model does not offer, a
// model's answer that cannot be read, and the end of the local inference
// engine in the middle of a request: the user loses the same whichever
// program saw it end, and the next request starts it again.
inline constexpr char kChooseSupportedContextSize[] = "Choose a supported context size.";
inline constexpr char kInvalidModelResponse[] = "Invalid local model response.";
inline constexpr char kEngineStoppedUnexpectedly[] = "The local inference engine stopped unexpectedly. Please retry.";

// mirel-notch and mirel-llama, after a path: where a model's folder goes
// stands something that is not a folder Mirel made, which a download leaves
// as it is.
inline constexpr char kNotAModelFolderOfMirels[]
    = " is not a folder of Mirel’s. Move it away, then download the model again.";

} // namespace mirel::sentences
