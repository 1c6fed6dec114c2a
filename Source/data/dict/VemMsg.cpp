/*
 * Defines the process-wide message strings that VemMsg.h declares, a table of their addresses in
 * message order, and the one-time start-up step that fills them. The strings begin empty. A
 * namespace-scope initializer calls InitVemMsg before main, and that runs AssignVemMsgEng through
 * std::call_once, so any later call, from any thread, does nothing. Callers then read a text
 * either by its variable name or by its number through VemMsgByNumber, which indexes Block. Three
 * lists must stay in the same order: the definitions here, the entries of Block, and the numbers
 * written in the header comments. If one is moved on its own, a number leads to the wrong text.
 */
#include "VemMsg.h"

#include <mutex>

#include "vemmsg_eng.h"

// The block, in declaration order.
std::string msgNumberOfMasterfieldsDoesntCorrespond;
// Each definition gives storage to one extern in VemMsg.h and starts as an empty std::string. They
// are listed in block order so that a reader can match them one to one against Block and the
// header. A new message must be added in the same position in all three places, and VemMsgCount
// must grow with it.
std::string msgSelfreferencingMasterDetailNotAllowed;
std::string msgCantDoFindNearestOnNonSorted;
std::string msgFielddef;
std::string msgDatatypeNotSupported;
std::string msgFieldIsReadOnly;
std::string msgValuesVariantArrayInvalidDimension;
std::string msgMoreFieldsThanValues;
std::string msgThereMustBeAtLeastOneField;
std::string msgBookmarkNotFound;
std::string msgUnknownFieldType;
std::string msgInCSVFile;
std::string msgCantIndexOnField;
std::string msgDatasetIsNotInEditMode;
std::string msgDatasetBeingRemovedWhileLocked;
std::string msgDatasetIsLockedAndCantBeChanged;
std::string msgBookmarkCounterIsOutOfRange;
std::string msgIndexDoesNotExist;
std::string msgCouldntPerformOperationSinceKey;
std::string msgDuplicateIndexValueOperationAborted;
std::string msgMissingNameOrFieldNamesIn;
std::string msgInvalidRecord;
std::string msgTransactioningRequiresMultiversionVersioning;
std::string msgNoCurrentRecord;
std::string msgCantAttachMemorytableToItSelf;
std::string msgCantAttachToAnAttachment;
std::string msgUnknownOperator;
std::string msgUnknownFieldtype;
std::string msgOperatorNotSupported;
std::string msgSavingDeltasIsSupportedOnly;
std::string msgCannotCheckpointAttachedTable;
std::string msgDeltaHandlerIsNotAssigned;
std::string msgOutOfRange;
std::string msgInvalidArgument;
std::string msgInvalidOptions;
std::string msgTableMustBeClosed;
std::string msgChildrenAreAttachedToThisTable;
std::string msgTableIsAttachedToAnotherTable;
std::string msgInvalidLocale;
std::string msgInvalidFunctionName;
std::string msgInvalidOrMissingParameterForFunction;
std::string msgNoFormatSpecified;
std::string msgTooManyFielddefsPleaseRaise;
std::string msgCannotBothAppendAndCopyStructure;
std::string msgClearSelectedCells;
std::string msgInvalidTextFormat;
std::string msgInvalidVCLDBIFFormat;
std::string msgErrorDuringInsertValue;
std::string msgIgnoreError;
std::string msgTabularInformation;
std::string msgPageOf;
std::string msgPreview;
std::string msgFieldNameIsNotFound;
std::string msgGraphicIsEmpty;
std::string msgInvalidBitmap;
std::string msgCompressionNotSupportedWithImages;
std::string msgLZWCompressionNotSupported;
std::string msgUnsupportedCompressionTag;
std::string msgInternalErrorInvalidImageFormat;
std::string msgMethodNotImplementedForClass;
std::string msgTheImageDoesNotHaveAPalette;
std::string msgDimensionsMustBeChangedWithNewImage;
std::string msgNotAGrayScaleImageFormat;
std::string msgCannotAssignAToA;
std::string msgPNGFileIsNotValidOrCorrupted;
std::string msgInvalidColorTypeForBitDepth;
std::string msgInvalidBitDepth;
std::string msgInvalidNumberOfSamples;
std::string msgJPEGImageMustBeGrayOrTrueColor;
std::string msgTARGAImageMustBeTrueColor;
std::string msgGraphicFilesOfFormatNotSupported;
std::string msgUnknownClipboardFormat;
std::string msgFrameDoesNotExist;
std::string msgScannerIsBusy;
std::string msgOnlyOneScannerObjectIsPermitted;
std::string msgUnableToOpenTWAINSourceManager;
std::string msgInvalidCropParameters;
std::string msgOutOfResources;
std::string msgSourceGraphicTooSmall;
std::string msgDestinationGraphicTooSmall;
std::string msgTheFormatDoesNotSupportMultipleImages;
std::string msgTheDCXFileHeaderIsNotValid;
std::string msgTheDCXFileHeaderIsFull;
std::string msgGrayScaleTransparentPNGImages;
std::string msgARegionIsNotSelected;
std::string msgInvalidRubberbandLineStyle;
std::string msgRubberbandMouseHandlerNotActive;
std::string msgTWAINSourceMustBeOpen;
std::string msgDirectoryDoesNotExist;
std::string msgEPSFileDoesNotHaveAPreview;
std::string msgUnableToGetTWAINDefaultSource;
std::string msgUnableToOpenTWAINSource;
std::string msgUnableToDetermineGraphicFormat;
std::string msgNotAValidPPMFile;
std::string msgProperties;
std::string msgDelete;
std::string msgNotSuportImagesFormat;
std::string msgDoNotSupportImportFromDICOM;
std::string msgSongFontName;
std::string msgLeft;
std::string msgRight;
std::string msgHead;
std::string msgFoot;
std::string msgFront;
std::string msgAfter;
std::string msgReconnectToServerAutomatically;
std::string msgConnectErrorServer;
// This variable has to stay even though no text is assigned to it. It holds position 108 in the
// block, so that msg3DGrayImage remains number 109 and every later number keeps its value. Without
// it, each number from 109 to 252 would shift down by one.
std::string msgUnused108;
std::string msg3DGrayImage;
std::string msgAreYouConfirmDeleteThe;
std::string msgBurnSetup;
std::string msgValume;
std::string msgBufferSize;
std::string msgCloseDiscAfterBurn;
std::string msgTestBeforeBurn;
std::string msgEjectCDAfterBurn;
std::string msgQuickSaveCdAsISO;
std::string msgBootableCD;
std::string msgDisplayFilesBeforeBurn;
std::string msgOK;
std::string msgCancel;
std::string msgCapabilityOfTheCdDriver;
std::string msgBackupDataToCdDvd;
std::string msgCDVolume;
std::string msgInformation;
std::string msgQuickFormat;
std::string msgFormat;
std::string msgLoadCD;
std::string msgEjectCD;
std::string msgSaveAsISO;
std::string msgBurnISO;
std::string msgClear;
std::string msgInstall;
std::string msgBurnCd;
std::string msgCDImageFile;
std::string msgASPIInitializedErrorPleaseContact;
std::string msgStartBurningUseDevice;
std::string msgConfirmToBurningCDDVD;
std::string msgStartBurnFileTo;
std::string msgAddFilesDirectoryToCD;
std::string msgStartBurnISOFile;
std::string msgDriverReady;
std::string msgDriverNotReady;
std::string msgEjectCDSuccess;
std::string msgFailToEjectCD;
std::string msgLoadCDSuccess;
std::string msgThisCDIsUnformat;
std::string msgEraseCDWarningAllData;
std::string msgConfirmFormatCdItWill;
std::string msgBurnCDFinishedWithError;
std::string msgBurnCDFinish;
std::string msgEraseCDFinishedBecauseOf;
std::string msgEraseCDFinish;
std::string msgBurnCDInDICOMFormat;
std::string msgPerimeterCentimetreDimensionCm2;
std::string msgMSSansSerif;
std::string msgRetryAgainNow;
std::string msgNoRespond;
std::string msgFilmBoxFailToCreating;
std::string msgAtLineOfTheScript;
std::string msgNoIdentificationError;
std::string msgErrorToLoginTheServer;
std::string msgUserCheckInError;
std::string msgCheckUsersUsufruct;
std::string msgParameterOfThrDicomPrinter;
std::string msgDICOMPrinter;
std::string msgFormatLower;
std::string msgIPAddress;
std::string msgDicomPrinterPort;
std::string msgRemoteAET;
std::string msgLocationAET;
std::string msgCopies;
std::string msgMagnificationType;
std::string msgSmoothingType;
std::string msgBorderDensity;
std::string msgEmptyImageDensity;
std::string msgMinimumDensity;
std::string msgMaximumDensity;
std::string msgLineUp;
std::string msgFilmType;
std::string msgFilmGrid;
std::string msgPrintCurrentPagePrintAll;
std::string msgHisgramGraph;
std::string msgPleaseInputUserCode;
std::string msgPleaseInputPassword;
std::string msgPleaseInputNewPasswordAgain;
std::string msgInputUserCodeNotSame;
std::string msgInputUserPasswordNotSame;
std::string msgUserTwiceLoginPasswordNot;
std::string msgUserLogin;
std::string msgUserCode;
std::string msgPassword;
std::string msgNewPassword;
std::string msgConfirmNewPassword;
std::string msgCanNotOpenCaptureDevice;
std::string msgDatabaseNotSettedDicomClient;
std::string msgCanNotStartCapturePlease;
std::string msgUndefinedCaptureFormat;
std::string msgVideoNotSupportOrThe;
std::string msgErrorToCreateDirectory;
std::string msgNameCanNotBeNull;
std::string msgNameIterativeErrorPleaseInput;
std::string msgEnterNewName;
std::string msgDeleteSuccessful;
std::string msgPrintFailTryAgain;
std::string msgConnectionFail;
std::string msgCanNotFindAssignedDetail;
std::string msgNotSpecifyDatabaseName;
std::string msgFailToSaveImage;
std::string msgServersTerminalUndefinedSubgroupName;
std::string msgServerErrorWhenYouDelete;
std::string msgNoScanerInstall;
std::string msgSubgroupChoiceOfTheTo;
std::string msgMakeAMistakeWhenYou;
std::string msgNoImageInformationReceive;
std::string msgReceiveReleaseRequestFromServer;
std::string msgReceiveAbortFromServer;
std::string msgPrinterRejectedFilmboxError;
std::string msgConnectRejectedError;
std::string msgConnectAbortErrorBecauseOf;
std::string msgRequestConnectionBeRejected;
std::string msgPleaseTryToNewRequest;
std::string msgSetConditionError;
std::string msgDifferentStudyuidCanNotAdd;
std::string msgFailToOpenAQuery;
std::string msgServerErrorWhenExecuteSQL;
std::string msgNoImageToPrint;
std::string msgNotSetupDICOMPrinterOr;
std::string msgImageSendToPrinterFinish;
std::string msgSetParameterOfTheLaser;
std::string msgWordagesIndicationSetupChangeAs;
std::string msgFirstYoullDrawTowChart;
std::string msgImageHasNotMarkChart;
std::string msgMeasureAKowningLengthSelect;
std::string msgTransferSuccess;
std::string msgCaptureCardsBufferNotAllocated;
std::string msgThisProgramNotIncludingVerson;
std::string msgItIsTheNewestDont;
std::string msgAppearErrorAsSoonAsConnectServer;
std::string msgAfterCompressClickOkTo;
std::string msgAppearErrorAsSoonAsExecuteCompress;
std::string msgUpdateServerSuccessful;
std::string msgFailToCopyFile;
std::string msgFailToOpenDICOMDIR;
std::string msgSaveImageBeCancelPlease;
std::string msgHaveNotReceivedTheImage;
std::string msgPleaseConnectImageDataFirst;
std::string msgPlesaseSelectToCapture1;
std::string msgPleaseDrawARectangleRange;
std::string msgNoSelectedCutRange;
std::string msgCanNotFindFile;
// This is the last variable, number 252, which equals VemMsgCount. A message defined after it has
// no Block slot until the array and the count are extended.
std::string msgTheAttributeIsNotSQ;

namespace {

// Slot i holds the address of message number i + 1, so Block[0] is number 1 and Block[251] is
// number 252. The array is sized by VemMsgCount. If the initializer had fewer entries, the
// remaining slots would be null pointers, which VemMsgByNumber would hand out for numbers inside
// the valid range. More entries than VemMsgCount would not compile. The entries are addresses of
// namespace-scope objects, which are constant expressions, so the array is filled during static
// initialization, before any dynamic initializer runs. It is also const, so the mapping from
// numbers to variables never changes at run time.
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

// std::once_flag has a constexpr default constructor, so this flag is ready before any dynamic
// initialization in any file. StartUp and any explicit InitVemMsg call, including one made early
// from another file, therefore share the same valid flag.
std::once_flag Initialised;

// Fills the texts at start-up, before main. The strings above are defined after their empty default
// construction in this file, so this runs after it whatever the compiler makes of that construction
// (gcc does it at compile time, clang 14 with libstdc++ at start-up). Code of other files that runs
// before main must not rely on the texts: only compilers that construct the strings at compile time
// would let it call InitVemMsg() (idempotent) first.
const bool StartUp = (InitVemMsg(), true);

}  // namespace

// std::call_once runs AssignVemMsgEng on the first call only. Any thread that calls at the same
// time waits until that first run has finished, so it never sees the texts half assigned by
// another thread. If AssignVemMsgEng leaves by an exception, the exception reaches the caller and
// the flag stays unset. The next InitVemMsg call then runs AssignVemMsgEng again instead of doing
// nothing.
void InitVemMsg() {
  std::call_once(Initialised, AssignVemMsgEng);
}

// Message numbers start at 1, matching the numbers in the header, and the block is indexed from 0.
// The result is a non-const pointer to the shared variable itself, so a caller can overwrite a
// text in place, for example with another language. Every reader of that variable then sees the
// change. Nothing here locks the strings, so writes made while other threads read them are not
// coordinated.
std::string* VemMsgByNumber(int Number) {
  // The range check runs before the index, so a number outside the block never reads past Block.
  // For example, 0, a negative number and 253 all return nullptr. Number 108 passes the check and
  // yields msgUnused108, which is a valid pointer to an empty text. A caller therefore has to test
  // for nullptr to catch numbers out of range, and for an empty string to catch an unassigned
  // text.
  if (Number < 1 || Number > VemMsgCount) return nullptr;
  // Number - 1 turns the message number into the array index. For example, Number 1 gives
  // Block[0], which is &msgNumberOfMasterfieldsDoesntCorrespond, and Number 252 gives Block[251],
  // which is &msgTheAttributeIsNotSQ. The returned pointer is valid for the whole life of the
  // process, because all the variables it points to are namespace-scope objects.
  return Block[Number - 1];
}
