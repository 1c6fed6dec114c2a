// Grayscale softcopy presentation states applied to an image: pixel spacing, window, displayed area and the
// graphic annotations, which replace the image's annotation list
// (TDicomDrawObjects::LoadFromPresentationState). RegisterDicomAnnotations installs ApplyPresentationState as
// the handler of the state an image embeds in (2813,2000).
#pragma once

#include <functional>
#include <string>

class TDicomAttributes;
class TDicomDataset;
class TDicomImage;

// Applies the presentation state Dataset to Image, in this order: checks, the question, the pixel spacing,
// the window, the displayed area and the annotations. Raises Exception "No Image display now" for an image
// without element list and "The dataset assigned PresentationSate is not Presentation Sate data" when
// Modality (0008,0060) is not "PR"; neither changes anything. When the state's window is for another image,
// the installed question (SetPresentationStateQuestion) is asked before anything changes, and any answer
// but yes changes nothing. Only a state that passed all this becomes Image.PresentationState (not owned:
// the caller keeps Dataset for as long as the image refers to it).
void ApplyPresentationState(TDicomImage& Image, TDicomDataset* Dataset);
// The same for a state given as an element list (the one embedded in (2813,2000), owned by the image's own
// data): Image.PresentationState is left as it is.
void ApplyPresentationState(TDicomImage& Image, TDicomAttributes& State);

// The Yes/No question about a state made for another image; true for yes. The views install a message box;
// without a question such a state is not applied.
using TPresentationStateQuestion = std::function<bool(const std::string& Text)>;
TPresentationStateQuestion SetPresentationStateQuestion(TPresentationStateQuestion Question);

// Kind of an annotation object for a Graphic Type (0070,0023) text, by exact comparison; 0 for a type
// that has none.
int DrawObjectKindOfGraphicType(const std::string& Type);
