/*
 * Holds the program's message texts as one global std::string per message and numbers them from 1
 * by their position in Block, a table of pointers kept in declaration order. Every string is
 * constant-initialised as empty, so it can be used before any dynamic initialisation runs.
 * InitVemMsg then runs AssignVemMsgEng exactly once, either from the start-up initialiser or from
 * whichever earlier caller gets there first. VemMsgByNumber turns a number into that string's
 * address, so code that knows only numbers reads and writes the same objects as code that uses the
 * names.
 */
#include "VemMsg.h"

#include <mutex>

#include "vemmsg_eng.h"

// The block, in declaration order.
constinit std::string msgNumberOfMasterfieldsDoesntCorrespond;
// Number 2 in VemMsgByNumber. Each declaration's number is its position here, and the Block entry
// at that position must point back at it, or a numbered lookup reaches a different text from the
// named one.
constinit std::string msgSelfreferencingMasterDetailNotAllowed;
constinit std::string msgCantDoFindNearestOnNonSorted;
constinit std::string msgFielddef;
constinit std::string msgDatatypeNotSupported;
constinit std::string msgFieldIsReadOnly;
constinit std::string msgValuesVariantArrayInvalidDimension;
constinit std::string msgMoreFieldsThanValues;
constinit std::string msgThereMustBeAtLeastOneField;
constinit std::string msgBookmarkNotFound;
// Number 11. It is distinct from msgUnknownFieldtype (number 28), whose name differs only in the
// case of one letter, so setting one leaves the other unchanged.
constinit std::string msgUnknownFieldType;
constinit std::string msgInCSVFile;
constinit std::string msgCantIndexOnField;
constinit std::string msgDatasetIsNotInEditMode;
constinit std::string msgDatasetBeingRemovedWhileLocked;
constinit std::string msgDatasetIsLockedAndCantBeChanged;
constinit std::string msgBookmarkCounterIsOutOfRange;
constinit std::string msgIndexDoesNotExist;
constinit std::string msgCouldntPerformOperationSinceKey;
constinit std::string msgDuplicateIndexValueOperationAborted;
constinit std::string msgMissingNameOrFieldNamesIn;
constinit std::string msgInvalidRecord;
constinit std::string msgTransactioningRequiresMultiversionVersioning;
constinit std::string msgNoCurrentRecord;
// Number 25. Inserting a Block entry anywhere before this one shifts its number, and every later
// number, by one, so callers holding numbers would get the neighbouring text.
constinit std::string msgCantAttachMemorytableToItSelf;
constinit std::string msgCantAttachToAnAttachment;
constinit std::string msgUnknownOperator;
constinit std::string msgUnknownFieldtype;
constinit std::string msgOperatorNotSupported;
constinit std::string msgSavingDeltasIsSupportedOnly;
constinit std::string msgCannotCheckpointAttachedTable;
constinit std::string msgDeltaHandlerIsNotAssigned;
constinit std::string msgOutOfRange;
constinit std::string msgInvalidArgument;
constinit std::string msgInvalidOptions;
constinit std::string msgTableMustBeClosed;
constinit std::string msgChildrenAreAttachedToThisTable;
constinit std::string msgTableIsAttachedToAnotherTable;
constinit std::string msgInvalidLocale;
constinit std::string msgInvalidFunctionName;
constinit std::string msgInvalidOrMissingParameterForFunction;
constinit std::string msgNoFormatSpecified;
constinit std::string msgTooManyFielddefsPleaseRaise;
constinit std::string msgCannotBothAppendAndCopyStructure;
constinit std::string msgClearSelectedCells;
constinit std::string msgInvalidTextFormat;
constinit std::string msgInvalidVCLDBIFFormat;
constinit std::string msgErrorDuringInsertValue;
constinit std::string msgIgnoreError;
// Number 50, found at Block[49].
constinit std::string msgTabularInformation;
constinit std::string msgPageOf;
constinit std::string msgPreview;
constinit std::string msgFieldNameIsNotFound;
constinit std::string msgGraphicIsEmpty;
constinit std::string msgInvalidBitmap;
constinit std::string msgCompressionNotSupportedWithImages;
constinit std::string msgLZWCompressionNotSupported;
constinit std::string msgUnsupportedCompressionTag;
constinit std::string msgInternalErrorInvalidImageFormat;
constinit std::string msgMethodNotImplementedForClass;
constinit std::string msgTheImageDoesNotHaveAPalette;
constinit std::string msgDimensionsMustBeChangedWithNewImage;
constinit std::string msgNotAGrayScaleImageFormat;
constinit std::string msgCannotAssignAToA;
constinit std::string msgPNGFileIsNotValidOrCorrupted;
constinit std::string msgInvalidColorTypeForBitDepth;
constinit std::string msgInvalidBitDepth;
constinit std::string msgInvalidNumberOfSamples;
constinit std::string msgJPEGImageMustBeGrayOrTrueColor;
constinit std::string msgTARGAImageMustBeTrueColor;
constinit std::string msgGraphicFilesOfFormatNotSupported;
constinit std::string msgUnknownClipboardFormat;
constinit std::string msgFrameDoesNotExist;
constinit std::string msgScannerIsBusy;
constinit std::string msgOnlyOneScannerObjectIsPermitted;
constinit std::string msgUnableToOpenTWAINSourceManager;
constinit std::string msgInvalidCropParameters;
constinit std::string msgOutOfResources;
constinit std::string msgSourceGraphicTooSmall;
constinit std::string msgDestinationGraphicTooSmall;
constinit std::string msgTheFormatDoesNotSupportMultipleImages;
constinit std::string msgTheDCXFileHeaderIsNotValid;
constinit std::string msgTheDCXFileHeaderIsFull;
constinit std::string msgGrayScaleTransparentPNGImages;
constinit std::string msgARegionIsNotSelected;
constinit std::string msgInvalidRubberbandLineStyle;
constinit std::string msgRubberbandMouseHandlerNotActive;
constinit std::string msgTWAINSourceMustBeOpen;
constinit std::string msgDirectoryDoesNotExist;
constinit std::string msgEPSFileDoesNotHaveAPreview;
constinit std::string msgUnableToGetTWAINDefaultSource;
constinit std::string msgUnableToOpenTWAINSource;
constinit std::string msgUnableToDetermineGraphicFormat;
constinit std::string msgNotAValidPPMFile;
constinit std::string msgProperties;
constinit std::string msgDelete;
constinit std::string msgNotSuportImagesFormat;
constinit std::string msgDoNotSupportImportFromDICOM;
constinit std::string msgSongFontName;
// Number 100, found at Block[99]; msgRight, msgHead, msgFoot, msgFront and msgAfter follow as 101
// to 105.
constinit std::string msgLeft;
constinit std::string msgRight;
constinit std::string msgHead;
constinit std::string msgFoot;
constinit std::string msgFront;
constinit std::string msgAfter;
constinit std::string msgReconnectToServerAutomatically;
constinit std::string msgConnectErrorServer;
// Number 108, the same as the number in its name. Counting from
// msgNumberOfMasterfieldsDoesntCorrespond as 1 should reach 108 here, which gives a quick check
// that this list and Block still line up.
constinit std::string msgUnused108;
constinit std::string msg3DGrayImage;
constinit std::string msgAreYouConfirmDeleteThe;
constinit std::string msgBurnSetup;
constinit std::string msgValume;
constinit std::string msgBufferSize;
constinit std::string msgCloseDiscAfterBurn;
constinit std::string msgTestBeforeBurn;
constinit std::string msgEjectCDAfterBurn;
constinit std::string msgQuickSaveCdAsISO;
constinit std::string msgBootableCD;
constinit std::string msgDisplayFilesBeforeBurn;
// Numbers 120 and 121 for msgOK and msgCancel. Like every string here they stay empty until
// something assigns them.
constinit std::string msgOK;
constinit std::string msgCancel;
constinit std::string msgCapabilityOfTheCdDriver;
constinit std::string msgBackupDataToCdDvd;
constinit std::string msgCDVolume;
constinit std::string msgInformation;
constinit std::string msgQuickFormat;
// Number 127. msgFormatLower at 167 is a separate object, so each must be assigned on its own.
constinit std::string msgFormat;
constinit std::string msgLoadCD;
constinit std::string msgEjectCD;
constinit std::string msgSaveAsISO;
constinit std::string msgBurnISO;
constinit std::string msgClear;
constinit std::string msgInstall;
constinit std::string msgBurnCd;
constinit std::string msgCDImageFile;
constinit std::string msgASPIInitializedErrorPleaseContact;
constinit std::string msgStartBurningUseDevice;
constinit std::string msgConfirmToBurningCDDVD;
constinit std::string msgStartBurnFileTo;
constinit std::string msgAddFilesDirectoryToCD;
constinit std::string msgStartBurnISOFile;
constinit std::string msgDriverReady;
constinit std::string msgDriverNotReady;
constinit std::string msgEjectCDSuccess;
constinit std::string msgFailToEjectCD;
constinit std::string msgLoadCDSuccess;
constinit std::string msgThisCDIsUnformat;
constinit std::string msgEraseCDWarningAllData;
constinit std::string msgConfirmFormatCdItWill;
// Number 150.
constinit std::string msgBurnCDFinishedWithError;
constinit std::string msgBurnCDFinish;
constinit std::string msgEraseCDFinishedBecauseOf;
constinit std::string msgEraseCDFinish;
constinit std::string msgBurnCDInDICOMFormat;
constinit std::string msgPerimeterCentimetreDimensionCm2;
constinit std::string msgMSSansSerif;
constinit std::string msgRetryAgainNow;
constinit std::string msgNoRespond;
constinit std::string msgFilmBoxFailToCreating;
constinit std::string msgAtLineOfTheScript;
constinit std::string msgNoIdentificationError;
constinit std::string msgErrorToLoginTheServer;
constinit std::string msgUserCheckInError;
constinit std::string msgCheckUsersUsufruct;
constinit std::string msgParameterOfThrDicomPrinter;
constinit std::string msgDICOMPrinter;
constinit std::string msgFormatLower;
constinit std::string msgIPAddress;
constinit std::string msgDicomPrinterPort;
constinit std::string msgRemoteAET;
constinit std::string msgLocationAET;
constinit std::string msgCopies;
constinit std::string msgMagnificationType;
constinit std::string msgSmoothingType;
constinit std::string msgBorderDensity;
constinit std::string msgEmptyImageDensity;
constinit std::string msgMinimumDensity;
constinit std::string msgMaximumDensity;
constinit std::string msgLineUp;
constinit std::string msgFilmType;
constinit std::string msgFilmGrid;
constinit std::string msgPrintCurrentPagePrintAll;
constinit std::string msgHisgramGraph;
constinit std::string msgPleaseInputUserCode;
constinit std::string msgPleaseInputPassword;
constinit std::string msgPleaseInputNewPasswordAgain;
constinit std::string msgInputUserCodeNotSame;
constinit std::string msgInputUserPasswordNotSame;
constinit std::string msgUserTwiceLoginPasswordNot;
constinit std::string msgUserLogin;
constinit std::string msgUserCode;
constinit std::string msgPassword;
constinit std::string msgNewPassword;
constinit std::string msgConfirmNewPassword;
constinit std::string msgCanNotOpenCaptureDevice;
constinit std::string msgDatabaseNotSettedDicomClient;
constinit std::string msgCanNotStartCapturePlease;
constinit std::string msgUndefinedCaptureFormat;
constinit std::string msgVideoNotSupportOrThe;
// Number 200.
constinit std::string msgErrorToCreateDirectory;
constinit std::string msgNameCanNotBeNull;
constinit std::string msgNameIterativeErrorPleaseInput;
constinit std::string msgEnterNewName;
constinit std::string msgDeleteSuccessful;
constinit std::string msgPrintFailTryAgain;
constinit std::string msgConnectionFail;
constinit std::string msgCanNotFindAssignedDetail;
constinit std::string msgNotSpecifyDatabaseName;
constinit std::string msgFailToSaveImage;
constinit std::string msgServersTerminalUndefinedSubgroupName;
constinit std::string msgServerErrorWhenYouDelete;
constinit std::string msgNoScanerInstall;
constinit std::string msgSubgroupChoiceOfTheTo;
constinit std::string msgMakeAMistakeWhenYou;
// Number 215. Numbers run without gaps, since each line of Block holds exactly one pointer and
// none is repeated.
constinit std::string msgNoImageInformationReceive;
constinit std::string msgReceiveReleaseRequestFromServer;
constinit std::string msgReceiveAbortFromServer;
constinit std::string msgPrinterRejectedFilmboxError;
constinit std::string msgConnectRejectedError;
constinit std::string msgConnectAbortErrorBecauseOf;
constinit std::string msgRequestConnectionBeRejected;
constinit std::string msgPleaseTryToNewRequest;
constinit std::string msgSetConditionError;
constinit std::string msgDifferentStudyuidCanNotAdd;
constinit std::string msgFailToOpenAQuery;
constinit std::string msgServerErrorWhenExecuteSQL;
constinit std::string msgNoImageToPrint;
constinit std::string msgNotSetupDICOMPrinterOr;
constinit std::string msgImageSendToPrinterFinish;
constinit std::string msgSetParameterOfTheLaser;
constinit std::string msgWordagesIndicationSetupChangeAs;
constinit std::string msgFirstYoullDrawTowChart;
constinit std::string msgImageHasNotMarkChart;
constinit std::string msgMeasureAKowningLengthSelect;
constinit std::string msgTransferSuccess;
constinit std::string msgCaptureCardsBufferNotAllocated;
constinit std::string msgThisProgramNotIncludingVerson;
constinit std::string msgItIsTheNewestDont;
constinit std::string msgAppearErrorAsSoonAsConnectServer;
constinit std::string msgAfterCompressClickOkTo;
constinit std::string msgAppearErrorAsSoonAsExecuteCompress;
constinit std::string msgUpdateServerSuccessful;
constinit std::string msgFailToCopyFile;
constinit std::string msgFailToOpenDICOMDIR;
constinit std::string msgSaveImageBeCancelPlease;
constinit std::string msgHaveNotReceivedTheImage;
constinit std::string msgPleaseConnectImageDataFirst;
constinit std::string msgPlesaseSelectToCapture1;
constinit std::string msgPleaseDrawARectangleRange;
constinit std::string msgNoSelectedCutRange;
constinit std::string msgCanNotFindFile;
// Number 252, the last declared message and the last initialiser in Block. A new message goes
// after it in both lists, so every existing number stays the same.
constinit std::string msgTheAttributeIsNotSQ;

namespace {

// Indexed by number minus one, so Block[0] is message 1 and Block[251] is message 252. The entries
// are addresses of namespace-scope objects, which are constant expressions, so the table is filled
// during constant initialisation and is ready even for code that runs before this file's dynamic
// initialisers. More initialisers than VemMsgCount would not compile.
std::string* const Block[VemMsgCount] = {
    &msgNumberOfMasterfieldsDoesntCorrespond,
    &msgSelfreferencingMasterDetailNotAllowed,
    &msgCantDoFindNearestOnNonSorted,
    &msgFielddef,
    &msgDatatypeNotSupported,
    &msgFieldIsReadOnly,
    &msgValuesVariantArrayInvalidDimension,
    &msgMoreFieldsThanValues,
    &msgThereMustBeAtLeastOneField,
    &msgBookmarkNotFound,
    &msgUnknownFieldType,
    &msgInCSVFile,
    &msgCantIndexOnField,
    &msgDatasetIsNotInEditMode,
    &msgDatasetBeingRemovedWhileLocked,
    &msgDatasetIsLockedAndCantBeChanged,
    &msgBookmarkCounterIsOutOfRange,
    &msgIndexDoesNotExist,
    &msgCouldntPerformOperationSinceKey,
    &msgDuplicateIndexValueOperationAborted,
    &msgMissingNameOrFieldNamesIn,
    &msgInvalidRecord,
    &msgTransactioningRequiresMultiversionVersioning,
    &msgNoCurrentRecord,
    &msgCantAttachMemorytableToItSelf,
    &msgCantAttachToAnAttachment,
    &msgUnknownOperator,
    &msgUnknownFieldtype,
    &msgOperatorNotSupported,
    &msgSavingDeltasIsSupportedOnly,
    &msgCannotCheckpointAttachedTable,
    &msgDeltaHandlerIsNotAssigned,
    &msgOutOfRange,
    &msgInvalidArgument,
    &msgInvalidOptions,
    &msgTableMustBeClosed,
    &msgChildrenAreAttachedToThisTable,
    &msgTableIsAttachedToAnotherTable,
    &msgInvalidLocale,
    &msgInvalidFunctionName,
    &msgInvalidOrMissingParameterForFunction,
    &msgNoFormatSpecified,
    &msgTooManyFielddefsPleaseRaise,
    &msgCannotBothAppendAndCopyStructure,
    &msgClearSelectedCells,
    &msgInvalidTextFormat,
    &msgInvalidVCLDBIFFormat,
    &msgErrorDuringInsertValue,
    &msgIgnoreError,
    &msgTabularInformation,
    &msgPageOf,
    &msgPreview,
    &msgFieldNameIsNotFound,
    &msgGraphicIsEmpty,
    &msgInvalidBitmap,
    &msgCompressionNotSupportedWithImages,
    &msgLZWCompressionNotSupported,
    &msgUnsupportedCompressionTag,
    &msgInternalErrorInvalidImageFormat,
    &msgMethodNotImplementedForClass,
    &msgTheImageDoesNotHaveAPalette,
    &msgDimensionsMustBeChangedWithNewImage,
    &msgNotAGrayScaleImageFormat,
    &msgCannotAssignAToA,
    &msgPNGFileIsNotValidOrCorrupted,
    &msgInvalidColorTypeForBitDepth,
    &msgInvalidBitDepth,
    &msgInvalidNumberOfSamples,
    &msgJPEGImageMustBeGrayOrTrueColor,
    &msgTARGAImageMustBeTrueColor,
    &msgGraphicFilesOfFormatNotSupported,
    &msgUnknownClipboardFormat,
    &msgFrameDoesNotExist,
    &msgScannerIsBusy,
    &msgOnlyOneScannerObjectIsPermitted,
    &msgUnableToOpenTWAINSourceManager,
    &msgInvalidCropParameters,
    &msgOutOfResources,
    &msgSourceGraphicTooSmall,
    &msgDestinationGraphicTooSmall,
    &msgTheFormatDoesNotSupportMultipleImages,
    &msgTheDCXFileHeaderIsNotValid,
    &msgTheDCXFileHeaderIsFull,
    &msgGrayScaleTransparentPNGImages,
    &msgARegionIsNotSelected,
    &msgInvalidRubberbandLineStyle,
    &msgRubberbandMouseHandlerNotActive,
    &msgTWAINSourceMustBeOpen,
    &msgDirectoryDoesNotExist,
    &msgEPSFileDoesNotHaveAPreview,
    &msgUnableToGetTWAINDefaultSource,
    &msgUnableToOpenTWAINSource,
    &msgUnableToDetermineGraphicFormat,
    &msgNotAValidPPMFile,
    &msgProperties,
    &msgDelete,
    &msgNotSuportImagesFormat,
    &msgDoNotSupportImportFromDICOM,
    &msgSongFontName,
    &msgLeft,
    &msgRight,
    &msgHead,
    &msgFoot,
    &msgFront,
    &msgAfter,
    &msgReconnectToServerAutomatically,
    &msgConnectErrorServer,
    &msgUnused108,
    &msg3DGrayImage,
    &msgAreYouConfirmDeleteThe,
    &msgBurnSetup,
    &msgValume,
    &msgBufferSize,
    &msgCloseDiscAfterBurn,
    &msgTestBeforeBurn,
    &msgEjectCDAfterBurn,
    &msgQuickSaveCdAsISO,
    &msgBootableCD,
    &msgDisplayFilesBeforeBurn,
    &msgOK,
    &msgCancel,
    &msgCapabilityOfTheCdDriver,
    &msgBackupDataToCdDvd,
    &msgCDVolume,
    &msgInformation,
    &msgQuickFormat,
    &msgFormat,
    &msgLoadCD,
    &msgEjectCD,
    &msgSaveAsISO,
    &msgBurnISO,
    &msgClear,
    &msgInstall,
    &msgBurnCd,
    &msgCDImageFile,
    &msgASPIInitializedErrorPleaseContact,
    &msgStartBurningUseDevice,
    &msgConfirmToBurningCDDVD,
    &msgStartBurnFileTo,
    &msgAddFilesDirectoryToCD,
    &msgStartBurnISOFile,
    &msgDriverReady,
    &msgDriverNotReady,
    &msgEjectCDSuccess,
    &msgFailToEjectCD,
    &msgLoadCDSuccess,
    &msgThisCDIsUnformat,
    &msgEraseCDWarningAllData,
    &msgConfirmFormatCdItWill,
    &msgBurnCDFinishedWithError,
    &msgBurnCDFinish,
    &msgEraseCDFinishedBecauseOf,
    &msgEraseCDFinish,
    &msgBurnCDInDICOMFormat,
    &msgPerimeterCentimetreDimensionCm2,
    &msgMSSansSerif,
    &msgRetryAgainNow,
    &msgNoRespond,
    &msgFilmBoxFailToCreating,
    &msgAtLineOfTheScript,
    &msgNoIdentificationError,
    &msgErrorToLoginTheServer,
    &msgUserCheckInError,
    &msgCheckUsersUsufruct,
    &msgParameterOfThrDicomPrinter,
    &msgDICOMPrinter,
    &msgFormatLower,
    &msgIPAddress,
    &msgDicomPrinterPort,
    &msgRemoteAET,
    &msgLocationAET,
    &msgCopies,
    &msgMagnificationType,
    &msgSmoothingType,
    &msgBorderDensity,
    &msgEmptyImageDensity,
    &msgMinimumDensity,
    &msgMaximumDensity,
    &msgLineUp,
    &msgFilmType,
    &msgFilmGrid,
    &msgPrintCurrentPagePrintAll,
    &msgHisgramGraph,
    &msgPleaseInputUserCode,
    &msgPleaseInputPassword,
    &msgPleaseInputNewPasswordAgain,
    &msgInputUserCodeNotSame,
    &msgInputUserPasswordNotSame,
    &msgUserTwiceLoginPasswordNot,
    &msgUserLogin,
    &msgUserCode,
    &msgPassword,
    &msgNewPassword,
    &msgConfirmNewPassword,
    &msgCanNotOpenCaptureDevice,
    &msgDatabaseNotSettedDicomClient,
    &msgCanNotStartCapturePlease,
    &msgUndefinedCaptureFormat,
    &msgVideoNotSupportOrThe,
    &msgErrorToCreateDirectory,
    &msgNameCanNotBeNull,
    &msgNameIterativeErrorPleaseInput,
    &msgEnterNewName,
    &msgDeleteSuccessful,
    &msgPrintFailTryAgain,
    &msgConnectionFail,
    &msgCanNotFindAssignedDetail,
    &msgNotSpecifyDatabaseName,
    &msgFailToSaveImage,
    &msgServersTerminalUndefinedSubgroupName,
    &msgServerErrorWhenYouDelete,
    &msgNoScanerInstall,
    &msgSubgroupChoiceOfTheTo,
    &msgMakeAMistakeWhenYou,
    &msgNoImageInformationReceive,
    &msgReceiveReleaseRequestFromServer,
    &msgReceiveAbortFromServer,
    &msgPrinterRejectedFilmboxError,
    &msgConnectRejectedError,
    &msgConnectAbortErrorBecauseOf,
    &msgRequestConnectionBeRejected,
    &msgPleaseTryToNewRequest,
    &msgSetConditionError,
    &msgDifferentStudyuidCanNotAdd,
    &msgFailToOpenAQuery,
    &msgServerErrorWhenExecuteSQL,
    &msgNoImageToPrint,
    &msgNotSetupDICOMPrinterOr,
    &msgImageSendToPrinterFinish,
    &msgSetParameterOfTheLaser,
    &msgWordagesIndicationSetupChangeAs,
    &msgFirstYoullDrawTowChart,
    &msgImageHasNotMarkChart,
    &msgMeasureAKowningLengthSelect,
    &msgTransferSuccess,
    &msgCaptureCardsBufferNotAllocated,
    &msgThisProgramNotIncludingVerson,
    &msgItIsTheNewestDont,
    &msgAppearErrorAsSoonAsConnectServer,
    &msgAfterCompressClickOkTo,
    &msgAppearErrorAsSoonAsExecuteCompress,
    &msgUpdateServerSuccessful,
    &msgFailToCopyFile,
    &msgFailToOpenDICOMDIR,
    &msgSaveImageBeCancelPlease,
    &msgHaveNotReceivedTheImage,
    &msgPleaseConnectImageDataFirst,
    &msgPlesaseSelectToCapture1,
    &msgPleaseDrawARectangleRange,
    &msgNoSelectedCutRange,
    &msgCanNotFindFile,
    &msgTheAttributeIsNotSQ,
};

// Guards the single run of AssignVemMsgEng. Its constructor is constexpr, so it is ready before
// the start-up initialiser below uses it.
std::once_flag Initialised;

// Fills the texts at start-up, before main; InitVemMsg() is idempotent, so code that runs earlier
// can call it first.
const bool StartUp = (InitVemMsg(), true);

}  // namespace

// Can be called any number of times from any thread. std::call_once runs AssignVemMsgEng only on
// the first call, and concurrent callers wait until that run ends. If the run throws, the flag
// stays unset and the next call tries again.
void InitVemMsg() {
  std::call_once(Initialised, AssignVemMsgEng);
}

// Maps a 1-based message number to the string it names. The pointer is to the global itself, so
// writing through it changes the text for every user of that name, and it stays valid for the life
// of the program.
std::string* VemMsgByNumber(int Number) {
  // Numbers outside 1..VemMsgCount, such as 0 or any negative number, give nullptr rather than an
  // index outside Block.
  if (Number < 1 || Number > VemMsgCount) return nullptr;
  // Worked cases: 1 gives &msgNumberOfMasterfieldsDoesntCorrespond, 108 gives &msgUnused108 and
  // 252 gives &msgTheAttributeIsNotSQ.
  return Block[Number - 1];
}
