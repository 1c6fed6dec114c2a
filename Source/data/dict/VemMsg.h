// The toolkit's message texts: one block of 252 process-wide strings in a fixed order.
//
// The variables are empty until InitVemMsg() runs (once; the library runs it at start-up and a second
// call does nothing); it assigns the English texts of vemmsg_eng to 251 of them. Number 108 is never
// assigned and stays empty. Texts with placeholders (%d, %s, %f) are format strings whose arguments
// follow the order of the placeholders. The numbers below are the positions in the block.
#pragma once

#include <string>

inline constexpr int VemMsgCount = 252;

// Assigns the English texts (the first call only).
void InitVemMsg();

// The variable at position Number (1 to 252) of the block, or nullptr outside that range.
std::string* VemMsgByNumber(int Number);

// 1: "Number of masterfields doesn't correspond to number of indexfields."
extern std::string msgNumberOfMasterfieldsDoesntCorrespond;
// 2: "Selfreferencing master/detail relations not allowed."
extern std::string msgSelfreferencingMasterDetailNotAllowed;
// 3: "Can't do FindNearest on non sorted data."
extern std::string msgCantDoFindNearestOnNonSorted;
// 4: "Fielddef "
extern std::string msgFielddef;
// 5: "Datatype %d not supported."
extern std::string msgDatatypeNotSupported;
// 6: "Field %s is read only"
extern std::string msgFieldIsReadOnly;
// 7: "Values variant array has invalid dimension count"
extern std::string msgValuesVariantArrayInvalidDimension;
// 8: "More fields than values"
extern std::string msgMoreFieldsThanValues;
// 9: "There must be at least one field"
extern std::string msgThereMustBeAtLeastOneField;
// 10: "Bookmark %d not found."
extern std::string msgBookmarkNotFound;
// 11: "Unknown field type (%s)"
extern std::string msgUnknownFieldType;
// 12: "in CSV file. (%s)"
extern std::string msgInCSVFile;
// 13: "Can't index on field %s"
extern std::string msgCantIndexOnField;
// 14: "Dataset is not in edit mode."
extern std::string msgDatasetIsNotInEditMode;
// 15: "Dataset being removed while locked."
extern std::string msgDatasetBeingRemovedWhileLocked;
// 16: "Dataset is locked and cant be changed."
extern std::string msgDatasetIsLockedAndCantBeChanged;
// 17: "Bookmark counter is out of range. Please close and reopen table."
extern std::string msgBookmarkCounterIsOutOfRange;
// 18: "Index %s does not exist"
extern std::string msgIndexDoesNotExist;
// 19: "Could'nt perform operation since key fields changed."
extern std::string msgCouldntPerformOperationSinceKey;
// 20: "Duplicate index value. Operation aborted."
extern std::string msgDuplicateIndexValueOperationAborted;
// 21: "Missing Name or FieldNames in IndexDef!"
extern std::string msgMissingNameOrFieldNamesIn;
// 22: "Invalid record "
extern std::string msgInvalidRecord;
// 23: "Transactioning requires multiversion versioning."
extern std::string msgTransactioningRequiresMultiversionVersioning;
// 24: "No current record."
extern std::string msgNoCurrentRecord;
// 25: "Cant attach memorytable to it self."
extern std::string msgCantAttachMemorytableToItSelf;
// 26: "Cant attach to another table which itself is an attachment."
extern std::string msgCantAttachToAnAttachment;
// 27: "Unknown operator (%d)"
extern std::string msgUnknownOperator;
// 28: "Unknown fieldtype (%d)"
extern std::string msgUnknownFieldtype;
// 29: "Operator not supported (%d)."
extern std::string msgOperatorNotSupported;
// 30: "Saving deltas is supported only in binary format."
extern std::string msgSavingDeltasIsSupportedOnly;
// 31: "Cannot checkpoint attached table."
extern std::string msgCannotCheckpointAttachedTable;
// 32: "Delta handler is not assigned to any memorytables."
extern std::string msgDeltaHandlerIsNotAssigned;
// 33: "Out of range (%d)"
extern std::string msgOutOfRange;
// 34: "Invalid argument."
extern std::string msgInvalidArgument;
// 35: "Invalid options."
extern std::string msgInvalidOptions;
// 36: "Table must be closed for this operation."
extern std::string msgTableMustBeClosed;
// 37: "Children are attached to this table."
extern std::string msgChildrenAreAttachedToThisTable;
// 38: "Table is attached to another table."
extern std::string msgTableIsAttachedToAnotherTable;
// 39: "Invalid locale."
extern std::string msgInvalidLocale;
// 40: "Invalid function name %s"
extern std::string msgInvalidFunctionName;
// 41: "Invalid or missing parameter for function %s"
extern std::string msgInvalidOrMissingParameterForFunction;
// 42: "No format specified."
extern std::string msgNoFormatSpecified;
// 43: "Too many fielddefs. Please raise qom_MAX_FIELDS value."
extern std::string msgTooManyFielddefsPleaseRaise;
// 44: "Cannot both append and copy structure."
extern std::string msgCannotBothAppendAndCopyStructure;
// 45: "Clear selected cells?"
extern std::string msgClearSelectedCells;
// 46: "Invalid text format"
extern std::string msgInvalidTextFormat;
// 47: "Invalid VCLDBIF format"
extern std::string msgInvalidVCLDBIFFormat;
// 48: "Error during insert value:"
extern std::string msgErrorDuringInsertValue;
// 49: "Ignore error?"
extern std::string msgIgnoreError;
// 50: "Tabular information"
extern std::string msgTabularInformation;
// 51: "Page %d of %d"
extern std::string msgPageOf;
// 52: "Preview"
extern std::string msgPreview;
// 53: "Field name '%s'is not found"
extern std::string msgFieldNameIsNotFound;
// 54: "Graphic is empty"
extern std::string msgGraphicIsEmpty;
// 55: "Invalid bitmap"
extern std::string msgInvalidBitmap;
// 56: "%s compression not supported with %s images"
extern std::string msgCompressionNotSupportedWithImages;
// 57: "LZW compression not supported"
extern std::string msgLZWCompressionNotSupported;
// 58: "Unsupported compression tag, %d"
extern std::string msgUnsupportedCompressionTag;
// 59: "Internal error: Invalid image format"
extern std::string msgInternalErrorInvalidImageFormat;
// 60: "Method %s not implemented for %s class"
extern std::string msgMethodNotImplementedForClass;
// 61: "The image does not have a palette"
extern std::string msgTheImageDoesNotHaveAPalette;
// 62: "Dimensions must be change with the NewImage method"
extern std::string msgDimensionsMustBeChangedWithNewImage;
// 63: "Not a gray scale image format"
extern std::string msgNotAGrayScaleImageFormat;
// 64: "Cannot assign a %s to a %s"
extern std::string msgCannotAssignAToA;
// 65: "PNG file is not valid or corrupted"
extern std::string msgPNGFileIsNotValidOrCorrupted;
// 66: "Invalid color type for bit depth"
extern std::string msgInvalidColorTypeForBitDepth;
// 67: "Invalid bit depth"
extern std::string msgInvalidBitDepth;
// 68: "Invalid number of samples"
extern std::string msgInvalidNumberOfSamples;
// 69: "JPEG image must be gray scale or true color"
extern std::string msgJPEGImageMustBeGrayOrTrueColor;
// 70: "TARGA image must be true color or 8 bit with palette"
extern std::string msgTARGAImageMustBeTrueColor;
// 71: "Graphic files of %s format are not supported or not registered"
extern std::string msgGraphicFilesOfFormatNotSupported;
// 72: "Unknown clipboard format, %d"
extern std::string msgUnknownClipboardFormat;
// 73: "Frame %d does not exist"
extern std::string msgFrameDoesNotExist;
// 74: "Scanner is busy"
extern std::string msgScannerIsBusy;
// 75: "Only one scanner object is permitted"
extern std::string msgOnlyOneScannerObjectIsPermitted;
// 76: "Unable to open TWAIN source manager"
extern std::string msgUnableToOpenTWAINSourceManager;
// 77: "Invalid crop parameters"
extern std::string msgInvalidCropParameters;
// 78: "Out of resources"
extern std::string msgOutOfResources;
// 79: "Source graphic too small"
extern std::string msgSourceGraphicTooSmall;
// 80: "Destination graphic too small"
extern std::string msgDestinationGraphicTooSmall;
// 81: "The %s format does not support multiple images"
extern std::string msgTheFormatDoesNotSupportMultipleImages;
// 82: "The DCX file header is not valid"
extern std::string msgTheDCXFileHeaderIsNotValid;
// 83: "The DCX file header is full"
extern std::string msgTheDCXFileHeaderIsFull;
// 84: "Gray scale transparent PNG images are not supported.\rUse the ifColor16 or ifColor256 image ..."
extern std::string msgGrayScaleTransparentPNGImages;
// 85: "A region is not selected"
extern std::string msgARegionIsNotSelected;
// 86: "Invalid rubberband line style"
extern std::string msgInvalidRubberbandLineStyle;
// 87: "Rubberband mouse handler not active"
extern std::string msgRubberbandMouseHandlerNotActive;
// 88: "TWAIN source must be open; OpenSource not called"
extern std::string msgTWAINSourceMustBeOpen;
// 89: "Directory does not exist"
extern std::string msgDirectoryDoesNotExist;
// 90: "EPS file does not have a preview"
extern std::string msgEPSFileDoesNotHaveAPreview;
// 91: "Unable to get TWAIN default source"
extern std::string msgUnableToGetTWAINDefaultSource;
// 92: "Unable to open TWAIN source"
extern std::string msgUnableToOpenTWAINSource;
// 93: "Unable to determine graphic format"
extern std::string msgUnableToDetermineGraphicFormat;
// 94: "Not a valid PPM file"
extern std::string msgNotAValidPPMFile;
// 95: "Properties..."
extern std::string msgProperties;
// 96: "Delete"
extern std::string msgDelete;
// 97: "Not Suport image's format:"
extern std::string msgNotSuportImagesFormat;
// 98: "do not support import from DICOM image format "
extern std::string msgDoNotSupportImportFromDICOM;
// 99: "Song font name"
extern std::string msgSongFontName;
// 100: "Left"
extern std::string msgLeft;
// 101: "Right"
extern std::string msgRight;
// 102: "Head"
extern std::string msgHead;
// 103: "Foot"
extern std::string msgFoot;
// 104: "Front"
extern std::string msgFront;
// 105: "After"
extern std::string msgAfter;
// 106: "reconnect to server automatically"
extern std::string msgReconnectToServerAutomatically;
// 107: "connect error: %d ( server %s : %d )"
extern std::string msgConnectErrorServer;
// 108: (never assigned; stays empty)
extern std::string msgUnused108;
// 109: "3D gray image"
extern std::string msg3DGrayImage;
// 110: "Are you confirm delete the image"
extern std::string msgAreYouConfirmDeleteThe;
// 111: "Burn Setup"
extern std::string msgBurnSetup;
// 112: "Valume "
extern std::string msgValume;
// 113: "Buffer Size:"
extern std::string msgBufferSize;
// 114: "Close Disc after burn"
extern std::string msgCloseDiscAfterBurn;
// 115: "test  before burn"
extern std::string msgTestBeforeBurn;
// 116: "Eject CD After Burn"
extern std::string msgEjectCDAfterBurn;
// 117: "Quick Save cd as ISO image "
extern std::string msgQuickSaveCdAsISO;
// 118: "Bootable CD"
extern std::string msgBootableCD;
// 119: "display Files Before Burn"
extern std::string msgDisplayFilesBeforeBurn;
// 120: "OK "
extern std::string msgOK;
// 121: "Cancel"
extern std::string msgCancel;
// 122: "capability of the cd driver"
extern std::string msgCapabilityOfTheCdDriver;
// 123: "backup data to cd/dvd"
extern std::string msgBackupDataToCdDvd;
// 124: "CD Volume "
extern std::string msgCDVolume;
// 125: "Information"
extern std::string msgInformation;
// 126: "Quick format"
extern std::string msgQuickFormat;
// 127: "Format"
extern std::string msgFormat;
// 128: "Load CD"
extern std::string msgLoadCD;
// 129: "Eject CD"
extern std::string msgEjectCD;
// 130: "SaveAsISO"
extern std::string msgSaveAsISO;
// 131: "BurnISO"
extern std::string msgBurnISO;
// 132: "Clear"
extern std::string msgClear;
// 133: "install"
extern std::string msgInstall;
// 134: "burn cd"
extern std::string msgBurnCd;
// 135: "CD image File"
extern std::string msgCDImageFile;
// 136: "ASPI Initialized Error,please contact your software supplier"
extern std::string msgASPIInitializedErrorPleaseContact;
// 137: "Start Burning ! use device:"
extern std::string msgStartBurningUseDevice;
// 138: "Confirm to Burning CD/DVD? "
extern std::string msgConfirmToBurningCDDVD;
// 139: "Start Burn File To"
extern std::string msgStartBurnFileTo;
// 140: "Add Files /directory to CD Success"
extern std::string msgAddFilesDirectoryToCD;
// 141: "Start Burn ISO File"
extern std::string msgStartBurnISOFile;
// 142: "driver Ready"
extern std::string msgDriverReady;
// 143: "driver Not Ready"
extern std::string msgDriverNotReady;
// 144: "Eject CD Success"
extern std::string msgEjectCDSuccess;
// 145: "fail to Eject CD "
extern std::string msgFailToEjectCD;
// 146: "Load CD Success"
extern std::string msgLoadCDSuccess;
// 147: "This CD Is Unformat"
extern std::string msgThisCDIsUnformat;
// 148: "Erase CD Warning:all data will lost!"
extern std::string msgEraseCDWarningAllData;
// 149: "Confirm format cd ?it will take 10-70 minute"
extern std::string msgConfirmFormatCdItWill;
// 150: "Burn CD Finished With Error"
extern std::string msgBurnCDFinishedWithError;
// 151: "Burn CD Finish"
extern std::string msgBurnCDFinish;
// 152: "Erase CD Finished because of Error"
extern std::string msgEraseCDFinishedBecauseOf;
// 153: "Erase CD Finish"
extern std::string msgEraseCDFinish;
// 154: "Burn CD in DICOM format"
extern std::string msgBurnCDInDICOMFormat;
// 155: "Perimeter %f centimetre, dimension %f cm2"
extern std::string msgPerimeterCentimetreDimensionCm2;
// 156: "MS Sans Serif"
extern std::string msgMSSansSerif;
// 157: "retry again now?"
extern std::string msgRetryAgainNow;
// 158: "no respond!"
extern std::string msgNoRespond;
// 159: "Film box fail to creating ,mayby the DICOM printer parameter wrong!"
extern std::string msgFilmBoxFailToCreating;
// 160: "at %d line of the script,make a mistake like below"
extern std::string msgAtLineOfTheScript;
// 161: "no identification error"
extern std::string msgNoIdentificationError;
// 162: "Error to login the server"
extern std::string msgErrorToLoginTheServer;
// 163: "user check in error"
extern std::string msgUserCheckInError;
// 164: "check user's usufruct "
extern std::string msgCheckUsersUsufruct;
// 165: "parameter of thr Dicom Printer"
extern std::string msgParameterOfThrDicomPrinter;
// 166: "DICOM Printer"
extern std::string msgDICOMPrinter;
// 167: "format"
extern std::string msgFormatLower;
// 168: "IP address"
extern std::string msgIPAddress;
// 169: "dicom printer port"
extern std::string msgDicomPrinterPort;
// 170: "remote AET"
extern std::string msgRemoteAET;
// 171: "location AET"
extern std::string msgLocationAET;
// 172: "copies"
extern std::string msgCopies;
// 173: "Magnification Type"
extern std::string msgMagnificationType;
// 174: "Smoothing Type"
extern std::string msgSmoothingType;
// 175: "Border Density"
extern std::string msgBorderDensity;
// 176: "Empty Image Density"
extern std::string msgEmptyImageDensity;
// 177: "Minimum Density"
extern std::string msgMinimumDensity;
// 178: "Maximum Density"
extern std::string msgMaximumDensity;
// 179: "line up "
extern std::string msgLineUp;
// 180: "Film Type"
extern std::string msgFilmType;
// 181: "Film Grid"
extern std::string msgFilmGrid;
// 182: "Print current page,\r\nPrint All Selected page? "
extern std::string msgPrintCurrentPagePrintAll;
// 183: "Hisgram Graph"
extern std::string msgHisgramGraph;
// 184: "please Input User Code"
extern std::string msgPleaseInputUserCode;
// 185: "please Input Password"
extern std::string msgPleaseInputPassword;
// 186: "please Input new Password again"
extern std::string msgPleaseInputNewPasswordAgain;
// 187: "Input user code not same as login code, Try again"
extern std::string msgInputUserCodeNotSame;
// 188: "input user password not same as login code , try again"
extern std::string msgInputUserPasswordNotSame;
// 189: "user twice Login Password not same, try again"
extern std::string msgUserTwiceLoginPasswordNot;
// 190: "User Login"
extern std::string msgUserLogin;
// 191: "User Code"
extern std::string msgUserCode;
// 192: "Password"
extern std::string msgPassword;
// 193: "New Password"
extern std::string msgNewPassword;
// 194: "Confirm new Password"
extern std::string msgConfirmNewPassword;
// 195: "Can not open capture device ,please check capture device whether exist,or whether connect,or..."
extern std::string msgCanNotOpenCaptureDevice;
// 196: "Database not setted (DicomClient)"
extern std::string msgDatabaseNotSettedDicomClient;
// 197: "Can not start capture, please check what reason! "
extern std::string msgCanNotStartCapturePlease;
// 198: "Undefined capture format "
extern std::string msgUndefinedCaptureFormat;
// 199: "Video not support ,or the video source  not connect"
extern std::string msgVideoNotSupportOrThe;
// 200: "Error to create directory"
extern std::string msgErrorToCreateDirectory;
// 201: "Name can not be null"
extern std::string msgNameCanNotBeNull;
// 202: "Name iterative error ,please input different name"
extern std::string msgNameIterativeErrorPleaseInput;
// 203: "Enter new name"
extern std::string msgEnterNewName;
// 204: "Delete successful"
extern std::string msgDeleteSuccessful;
// 205: "Print Fail! Try Again?"
extern std::string msgPrintFailTryAgain;
// 206: "Connection Fail: "
extern std::string msgConnectionFail;
// 207: "Can not find assigned detail form !"
extern std::string msgCanNotFindAssignedDetail;
// 208: "not specify database name  "
extern std::string msgNotSpecifyDatabaseName;
// 209: "fail to save image "
extern std::string msgFailToSaveImage;
// 210: "Server's terminal undefined subgroup name :"
extern std::string msgServersTerminalUndefinedSubgroupName;
// 211: "server error when you delete image  data :"
extern std::string msgServerErrorWhenYouDelete;
// 212: "No scaner install"
extern std::string msgNoScanerInstall;
// 213: "subgroup choice of the to fall ill template  error! "
extern std::string msgSubgroupChoiceOfTheTo;
// 214: "make a mistake when you change password  :"
extern std::string msgMakeAMistakeWhenYou;
// 215: "No image information receive!"
extern std::string msgNoImageInformationReceive;
// 216: "Receive release request from server ! "
extern std::string msgReceiveReleaseRequestFromServer;
// 217: "Receive abort from server  "
extern std::string msgReceiveAbortFromServer;
// 218: "printer rejected filmbox error! "
extern std::string msgPrinterRejectedFilmboxError;
// 219: "Connect rejected error!"
extern std::string msgConnectRejectedError;
// 220: "Connect abort error ,because of network reason,your application not received,and you cancel ..."
extern std::string msgConnectAbortErrorBecauseOf;
// 221: "Request connection be rejected:"
extern std::string msgRequestConnectionBeRejected;
// 222: "Please try to  new request after disconnect the conjunction"
extern std::string msgPleaseTryToNewRequest;
// 223: "Set condition error:"
extern std::string msgSetConditionError;
// 224: "Different studyuid can not add to the same study "
extern std::string msgDifferentStudyuidCanNotAdd;
// 225: "Fail to open a Query:"
extern std::string msgFailToOpenAQuery;
// 226: "server error when execute SQL:"
extern std::string msgServerErrorWhenExecuteSQL;
// 227: "no image to print !"
extern std::string msgNoImageToPrint;
// 228: "not setup  DICOM printer ,or not select printer"
extern std::string msgNotSetupDICOMPrinterOr;
// 229: "image send to printer finish "
extern std::string msgImageSendToPrinterFinish;
// 230: "set parameter of the laser jet camera ,print "
extern std::string msgSetParameterOfTheLaser;
// 231: "wordage's indication setup change as:x1:=%d,y1:=%d,x2:=%d,y2:=%d,h2:=%d,circle point high:=%d"
extern std::string msgWordagesIndicationSetupChangeAs;
// 232: "first you'll draw tow chart marker at least,setup not success,please drag 1 wordage marker a..."
extern std::string msgFirstYoullDrawTowChart;
// 233: "image has not mark chart"
extern std::string msgImageHasNotMarkChart;
// 234: "measure a kowning length select this ratio"
extern std::string msgMeasureAKowningLengthSelect;
// 235: "transfer success"
extern std::string msgTransferSuccess;
// 236: "capture card's buffer not allocated"
extern std::string msgCaptureCardsBufferNotAllocated;
// 237: "this program not including verson information!"
extern std::string msgThisProgramNotIncludingVerson;
// 238: "it is the newest ,don't need to update"
extern std::string msgItIsTheNewestDont;
// 239: "appear error as soon as connect server to check version "
extern std::string msgAppearErrorAsSoonAsConnectServer;
// 240: "after compress,click ok to transfer program to server"
extern std::string msgAfterCompressClickOkTo;
// 241: "appear error as soon as execute compress :%s"
extern std::string msgAppearErrorAsSoonAsExecuteCompress;
// 242: "update server successful"
extern std::string msgUpdateServerSuccessful;
// 243: "fail to  copy file"
extern std::string msgFailToCopyFile;
// 244: "fail to open DICOMDIR "
extern std::string msgFailToOpenDICOMDIR;
// 245: " save image be cancel ,please set OnNewImage event"
extern std::string msgSaveImageBeCancelPlease;
// 246: "have not received the image that request to server,mayby the image be transfered,stored,dele..."
extern std::string msgHaveNotReceivedTheImage;
// 247: "please connect image data first and set to preview mode"
extern std::string msgPleaseConnectImageDataFirst;
// 248: "plesase select to capture 1 graph at least"
extern std::string msgPlesaseSelectToCapture1;
// 249: "please draw a rectangle range,and select manu<set cut range>"
extern std::string msgPleaseDrawARectangleRange;
// 250: "no selected cut range"
extern std::string msgNoSelectedCutRange;
// 251: "can not find file"
extern std::string msgCanNotFindFile;
// 252: "The Attribute is not SQ type"
extern std::string msgTheAttributeIsNotSQ;
