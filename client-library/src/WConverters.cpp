/*
 * Copies what the SDK delivers in linked lists and C records into value types that own their
 * strings, and frees the lists built for the SDK. Reading goes through ForEachRecord: a converter
 * fills one output per record and passes nested lists on to the converter for their type, so a
 * cruise or scene arrives with its outputs inside. Some converters drop entries not in use, and
 * lenses, presets and sub-devices are also sorted; the others keep list order. Freeing runs from
 * the inside out: nested records go first, then the record that embeds their list head.
 */
#include "WConverters.h"

#include <algorithm>
#include <cstdlib>

namespace orvel {

namespace {

constexpr int kFaceEventId = 100002;

// Frees every record of a list built by the library; the head itself stays (it may be embedded in a record).
template <typename Record, typename Each>
void FreeRecords(stru_QUIL_LIST *list, Each each) {
    // Accepting null here lets callers pass a list without testing it first.
    if (list == nullptr) {
        return;
    }
    // The walk remembers the next link before it hands a record out, so the record may be freed at once.
    stru_QUIL_LIST_ITER iter;
    for (void *rec = Quil_ListLoopHead(list, &iter); rec != nullptr; rec = Quil_ListLoopNext(list, &iter)) {
        // The callback runs while the record is still allocated, so it can free lists embedded in
        // it. It must not free the record itself, because the next line does.
        each(static_cast<Record *>(rec));
        // Needs rec to be the start of its own malloc or calloc block. The head is not reset here,
        // so it must not be walked again after this loop.
        free(rec);
    }
}

}  // namespace

// Lenses not in use are kept with used set to false, so a caller that wants only fitted lenses has
// to test that flag.
std::vector<win::LensNode> toLensList(const stru_QUIL_LIST *lenses) {
    std::vector<win::LensNode> out;
    ForEachRecord<stru_CFG_LENS_NODE>(lenses, [&](const stru_CFG_LENS_NODE &lens) {
        win::LensNode node;
        node.lenId = lens.LenID;
        node.used = lens.uiUsed != 0;
        node.lensType = lens.LensType;
        node.focalLength = lens.LenFocalLenth;
        node.minFocalLength = lens.MinLenFocalLenth;
        node.maxFocalLength = lens.MaxLenFocalLenth;
        node.lenName = FieldText(lens.LenName);
        out.push_back(std::move(node));
    });
    // Ascending by focal length, with equal lengths left in list order: 50, 28, 35 becomes 28, 35,
    // 50. Callers may therefore take the front element as the shortest lens.
    std::stable_sort(out.begin(), out.end(),
                     [](const win::LensNode &a, const win::LensNode &b) { return a.focalLength < b.focalLength; });
    return out;
}

// Copies the camera's own values first, then derives lensKind from the converted lens list. A null
// camera gives the record's defaults.
win::LensPropInfo toLensPropInfo(const stru_CFG_CAMERA_NODE *camera) {
    win::LensPropInfo info;
    if (camera == nullptr) {
        return info;
    }
    info.curLenId = camera->CurrentLenID;
    info.maxLenCount = camera->MaxLenCount;
    info.autoFlag = camera->AutoFlag != 0;
    info.defaultLenId = camera->DefaultLenId;
    info.zoomAbility = camera->ZoomAbility;
    info.rectifyAbility = camera->RectifyAbility;
    info.maxZoomValue = camera->CurZoomValue;
    info.curZoomValue = camera->CurZoomValue;
    info.lensList = toLensList(&camera->struLensList);
    // lensKind depends first on the number of lenses: none gives 0, two or more give 2, and a
    // single lens is judged by its own type and focal range. Lenses marked unused count too, since
    // toLensList keeps them.
    if (info.lensList.empty()) {
        info.lensKind = 0;
    } else if (info.lensList.size() >= 2) {
        info.lensKind = 2;
    } else {
        const win::LensNode &lens = info.lensList.front();
        // The type test comes before the range test, so a lens of type 3 gets kind 3 even when its
        // minimum and maximum focal lengths are equal.
        if (lens.lensType == 3) {
            info.lensKind = 3;
        } else if (lens.minFocalLength == lens.maxFocalLength) {
            // No range to move through: a lens with minimum 28 and maximum 28 ends here with kind
            // 0, the same value as a camera without lenses.
            info.lensKind = 0;
        } else {
            info.lensKind = 1;
            // For a single lens with a real range the focal lengths replace the zoom values copied
            // above. A lens from 28 to 122 that stands at 50 reports a maximum of 122 and a
            // current value of 50.
            info.maxZoomValue = lens.maxFocalLength;
            info.curZoomValue = lens.focalLength;
        }
    }
    return info;
}

// Works in three steps: collect pointers to the presets in use, order them by id, then copy the
// texts. The pointers refer to the SDK's own records, so the list has to stay alive and unchanged
// until the function returns.
std::vector<win::PresetNode> toPresetList(const stru_QUIL_LIST *presets) {
    // Sorted as record pointers, so that the texts are copied once, in their final place.
    std::vector<const stru_CFG_PRESET_NODE *> used;
    // The count includes unused presets, so this may reserve more than is needed but spares the
    // vector from growing during the walk.
    used.reserve(presets != nullptr ? presets->uiCount : 0);
    ForEachRecord<stru_CFG_PRESET_NODE>(presets, [&](const stru_CFG_PRESET_NODE &preset) {
        if (preset.ucUsed != 0) {
            used.push_back(&preset);
        }
    });
    const auto byId = [](const stru_CFG_PRESET_NODE *a, const stru_CFG_PRESET_NODE *b) {
        return a->PresetId < b->PresetId;
    };
    // A list already in order costs one linear pass and no sort. Otherwise ids 3, 1, 2 become 1,
    // 2, 3, and presets sharing an id keep their list order.
    if (!std::is_sorted(used.begin(), used.end(), byId)) {
        std::stable_sort(used.begin(), used.end(), byId);
    }
    // Each node is filled where it stays: a moved short text is copied again.
    std::vector<win::PresetNode> out(used.size());
    for (size_t i = 0; i < used.size(); ++i) {
        out[i].presetId = static_cast<int>(used[i]->PresetId);
        // The field size bounds the scan, so a name that fills its field without a NUL is copied
        // whole and reading stops at the field's end.
        out[i].name.assign(used[i]->Name, strnlen(used[i]->Name, sizeof used[i]->Name));
        out[i].picId.assign(used[i]->PicID, strnlen(used[i]->PicID, sizeof used[i]->PicID));
    }
    return out;
}

// Shared by scenes and cruises, which pass the action list embedded in their record.
std::vector<win::PolicyOutputNode> toPolicyOutputList(const stru_QUIL_LIST *actions) {
    std::vector<win::PolicyOutputNode> out;
    ForEachRecord<stru_CFG_ACTION_NODE>(actions, [&](const stru_CFG_ACTION_NODE &action) {
        if (action.uiUsed == 0) {
            // Leaves only the lambda: this record is skipped and the walk goes on to the next one.
            // The other converters with an in-use test rely on the same behaviour.
            return;
        }
        win::PolicyOutputNode node;
        node.aiIotType = static_cast<int>(action.AIIoTType);
        node.aiIotId = static_cast<int64_t>(action.AIIoTID);
        // The word beside the text is its capacity: read up to the NUL, never past it.
        node.output = HeapText(action.OutPut, action.uiOutPutLen);
        out.push_back(std::move(node));
    });
    return out;
}

std::vector<win::PolicySceneNode> toPolicySceneList(const stru_QUIL_LIST *scenes) {
    std::vector<win::PolicySceneNode> out;
    ForEachRecord<stru_CFG_SCENE_NODE>(scenes, [&](const stru_CFG_SCENE_NODE &scene) {
        if (scene.uiUsed == 0) {
            return;
        }
        win::PolicySceneNode node;
        // inUse carries the SDK's word as it came, not a plain 1, so test it against 0.
        node.inUse = static_cast<int>(scene.uiUsed);
        node.sceneId = static_cast<int>(scene.SceneID);
        node.sceneName = FieldText(scene.SceneName);
        // The list head lies inside the scene record, so its address is never null; a scene
        // without actions simply gets an empty vector.
        node.actions = toPolicyOutputList(&scene.struActionList);
        out.push_back(std::move(node));
    });
    return out;
}

std::vector<win::PolicyFenceNode> toPolicyFenceList(const stru_QUIL_LIST *fences) {
    std::vector<win::PolicyFenceNode> out;
    ForEachRecord<stru_CFG_POLICY_FENCE_NODE>(fences, [&](const stru_CFG_POLICY_FENCE_NODE &fence) {
        if (fence.uiUsed == 0) {
            return;
        }
        win::PolicyFenceNode node;
        node.inUse = static_cast<int>(fence.uiUsed);
        node.fenceId = static_cast<int>(fence.FenceID);
        out.push_back(std::move(node));
    });
    return out;
}

// Builds a cruise with its route and outputs. Unused cruises are skipped before their nested lists
// are walked.
std::vector<win::CruiseNode> toCruiseList(const stru_QUIL_LIST *cruises) {
    std::vector<win::CruiseNode> out;
    ForEachRecord<stru_CFG_CRUISE_NODE>(cruises, [&](const stru_CFG_CRUISE_NODE &cruise) {
        if (cruise.ucUsed == 0) {
            return;
        }
        win::CruiseNode node;
        node.openFlag = static_cast<int>(cruise.OpenFlag);
        node.extValue = 0;
        node.cruiseId = static_cast<int>(cruise.CruiseID);
        node.cruiseType = static_cast<int>(cruise.CriuseType);
        node.speed = static_cast<int>(cruise.Speed);
        node.autoHome = static_cast<int>(cruise.AutoHome);
        node.name = FieldText(cruise.Name);
        ForEachRecord<stru_CFG_CRUISE_POINT_NODE>(&cruise.struPointList, [&](const stru_CFG_CRUISE_POINT_NODE &p) {
            if (p.uiUsed != 0) {
                // The order of the list is the order of the route, so the ids are neither sorted
                // nor stripped of duplicates. Points 5, 9 (unused), 2, 5 give 5, 2, 5.
                node.presetIdList.push_back(static_cast<int>(p.PresetID));
            }
        });
        node.outputList = toPolicyOutputList(&cruise.struActionList);
        out.push_back(std::move(node));
    });
    return out;
}

// The in-use test applies to regions only. Their points are all taken in list order, because that
// order defines the outline, and a region without points is still returned.
win::PrivacyMaskInfo toPrivacyMaskInfo(const stru_QUIL_LIST *regions) {
    win::PrivacyMaskInfo info;
    ForEachRecord<stru_CFG_PRIVACY_REGION_NODE>(regions, [&](const stru_CFG_PRIVACY_REGION_NODE &region) {
        if (region.uiUsed == 0) {
            return;
        }
        win::PrivacyMaskRegion out;
        out.regionId = static_cast<int>(region.RegionID);
        ForEachRecord<stru_CFG_PRIVACY_POINT_NODE>(&region.struPointList, [&](const stru_CFG_PRIVACY_POINT_NODE &p) {
            // Filled by position, so x and y depend on the member order of the point type.
            out.points.push_back({p.x, p.y});
        });
        info.regions.push_back(std::move(out));
    });
    return info;
}

// Slots are not filtered: one with empty IMSI and ICCID texts still yields an entry, which keeps
// its slot id visible to the caller.
std::vector<win::SimCardInfo> toSimCardInfoList(const stru_QUIL_LIST *simSlots) {
    std::vector<win::SimCardInfo> out;
    ForEachRecord<stru_NQ_SIMSLOT_NODE>(simSlots, [&](const stru_NQ_SIMSLOT_NODE &slot) {
        win::SimCardInfo sim;
        sim.simSlotId = slot.SimSlotId;
        sim.imsi = FieldText(slot.IMSI);
        sim.iccid = FieldText(slot.ICCID);
        out.push_back(std::move(sim));
    });
    return out;
}

// Sorts by channel number, so channels 3, 1, 2 come out as 1, 2, 3; records with the same number
// stay in list order and none is merged. The collected pointers are valid only while the SDK's
// list is.
std::vector<win::DeviceBriefInfo> toNvrSubDeviceList(const stru_QUIL_LIST *channels) {
    // The records are ordered by channel first and built once each, in place.
    std::vector<const stru_NQ_NVR_SUBDEV_NODE *> order;
    ForEachRecord<stru_NQ_NVR_SUBDEV_NODE>(channels, [&](const stru_NQ_NVR_SUBDEV_NODE &channel) {
        order.push_back(&channel);
    });
    std::stable_sort(order.begin(), order.end(), [](const stru_NQ_NVR_SUBDEV_NODE *a, const stru_NQ_NVR_SUBDEV_NODE *b) {
        return a->ChannelNum < b->ChannelNum;
    });
    std::vector<win::DeviceBriefInfo> out(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        const stru_NQ_NVR_SUBDEV_NODE &channel = *order[i];
        win::DeviceBriefInfo &info = out[i];
        info.isSubDevice = true;
        // Set for all records, since this converter applies no in-use test; status carries the
        // channel's state.
        info.isUsed = true;
        info.status = channel.State;
        info.channel = channel.ChannelNum;
        info.deviceId = FieldText(channel.DID);
        info.deviceName = FieldText(channel.DevName);
        info.ownerId = FieldText(channel.Account);
    }
    return out;
}

std::vector<win::DeviceEventTypeInfo> toDeviceEventTypeInfoList(const stru_QUIL_LIST *events, bool withFace) {
    std::vector<win::DeviceEventTypeInfo> out;
    ForEachRecord<stru_CFG_ALG_EVENT_NODE>(events, [&](const stru_CFG_ALG_EVENT_NODE &event) {
        // Two reasons to drop an entry: it is not in use, or it is the face event and the caller
        // did not ask for it. With withFace false, ids 100001, 100002, 100003 give 100001 and
        // 100003.
        if (event.uiUsed == 0 || (!withFace && event.EventID == kFaceEventId)) {
            return;
        }
        win::DeviceEventTypeInfo info;
        info.used = true;
        info.eventId = static_cast<int>(event.EventID);
        info.aiIotType = static_cast<int>(event.AIIoTType);
        info.openFlag = event.OpenFlag != 0;
        info.name = HeapText(event.Name);
        out.push_back(std::move(info));
    });
    return out;
}

// Walks the links directly instead of using ForEachRecord, because it needs the address of the
// link as well as the record. That works only for records that start with their text and have the
// link behind it.
std::vector<std::string> toStringList(const stru_QUIL_LIST *list) {
    std::vector<std::string> out;
    if (list == nullptr) {
        return out;
    }
    // The records end with their link, so the text at the record's start can't run past the link's address.
    for (const stru_QUIL_LIST_NODE *link = list->pstruHead; link != nullptr; link = link->pstruNext) {
        const char *text = static_cast<const char *>(link->pvOwner);
        const char *end = reinterpret_cast<const char *>(link);
        if (text == nullptr || end <= text) {
            // An empty string stands in for a record without a usable text, so the result still
            // has one entry per record and positions match the list.
            out.emplace_back();
            continue;
        }
        // The distance from text to link is the limit: a record at address 1000 with its link at
        // 1032 is read for at most 32 bytes. Padding before the link counts towards that distance.
        out.emplace_back(text, strnlen(text, static_cast<size_t>(end - text)));
    }
    return out;
}

// Packages are returned whatever their status, in list order. Only the device list inside them is
// filtered, by toPackageDeviceList.
WDevicePackagesInfoCallback toDevicePackageList(const stru_QUIL_LIST *packages) {
    WDevicePackagesInfoCallback out;
    ForEachRecord<stru_NQ_PACKAGE_NODE>(packages, [&](const stru_NQ_PACKAGE_NODE &p) {
        win::DevicePackageNode node;
        node.status = p.iStatus;
        node.duration = p.iDuration;
        node.packageId = p.iPackageId;
        node.payMode = p.iPayMode;
        node.autoPayFlag = p.iAutoPayFlag;
        node.packageType = p.iPackageType;
        node.buyTime = FieldText(p.acBuyTime);
        node.activeTime = FieldText(p.acActiveTime);
        node.orderId = FieldText(p.acOrderId);
        node.packageName = FieldText(p.acPackageName);
        node.poId = p.iPoId;
        // Event entries carry no in-use word: each is an event id of the package.
        ForEachRecord<stru_NQ_PACKAGE_EVENT_NODE>(&p.struEventList, [&](const stru_NQ_PACKAGE_EVENT_NODE &e) {
            node.eventIdList.push_back(e.iEventId);
        });
        node.deviceList = toPackageDeviceList(&p.struDeviceList);
        if (p.iStatus == 2) {
            // Set by the first package with status 2 and not cleared again, so later packages with
            // another status leave it true.
            out.hasStatus2Package = true;
        }
        out.packages.push_back(std::move(node));
    });
    return out;
}

std::vector<win::PackageDeviceNode> toPackageDeviceList(const stru_QUIL_LIST *devices) {
    std::vector<win::PackageDeviceNode> out;
    ForEachRecord<stru_NQ_PACKAGE_DEVICE_NODE>(devices, [&](const stru_NQ_PACKAGE_DEVICE_NODE &d) {
        if (d.uiUsed == 0) {
            return;
        }
        win::PackageDeviceNode node;
        node.deviceId = FieldText(d.acDid);
        out.push_back(std::move(node));
    });
    return out;
}

std::vector<win::SimCardInfo> toSimCardList(const stru_QUIL_LIST *cards) {
    std::vector<win::SimCardInfo> out;
    ForEachRecord<stru_NQ_SIMCARD_NODE>(cards, [&](const stru_NQ_SIMCARD_NODE &card) {
        win::SimCardInfo sim;
        // The other members of SimCardInfo, such as simSlotId and imsi, keep their defaults here;
        // toSimCardInfoList is the converter that fills them.
        sim.iccid = FieldText(card.acSimId);
        out.push_back(std::move(sim));
    });
    return out;
}

std::vector<WIN_Product::ProductOrderNode> toProductOrderList(const stru_QUIL_LIST *orders) {
    std::vector<WIN_Product::ProductOrderNode> out;
    ForEachRecord<stru_NQ_WORK_ORDER_NODE>(orders, [&](const stru_NQ_WORK_ORDER_NODE &o) {
        WIN_Product::ProductOrderNode node;
        node.productType = o.iProductType;
        node.finishFlag = o.iFinishFlag;
        node.totalNumber = o.iWorkOrderTotalNumber;
        node.passedNumber = o.iWorkOrderPassedNum;
        node.cteiTotalNumber = o.iCTEITotalNum;
        node.cteiRemainNumber = o.iCTEIRemainNum;
        node.cteiPrintCount = o.iCTEIPrintCnt;
        node.workOrderName = FieldText(o.acWorkOrderName);
        node.workOrderNo = FieldText(o.acWorkOrderNo);
        node.workOrderId = FieldText(o.acWorkOrderID);
        node.netAccessType = o.iNetAccessType;
        out.push_back(std::move(node));
    });
    return out;
}

std::vector<WIN_Product::ProductTestItem> toProductTestItemList(const stru_QUIL_LIST *items) {
    std::vector<WIN_Product::ProductTestItem> out;
    ForEachRecord<stru_NQ_TEST_ITEM_NODE>(items, [&](const stru_NQ_TEST_ITEM_NODE &t) {
        WIN_Product::ProductTestItem item;
        // The meaning is inverted: iAuto 0 makes the item manual, any other value does not.
        item.manual = t.iAuto == 0;
        item.testNo = t.iTestNo;
        item.testName = FieldText(t.acTestName);
        item.burnCheckable = t.iBurnCheckable != 0;
        out.push_back(std::move(item));
    });
    return out;
}

WIN_Product::ProductOrderInfo toProductOrderInfo(const stru_NQ_WORK_ORDER_INFO *info) {
    WIN_Product::ProductOrderInfo out;
    if (info == nullptr) {
        return out;
    }
    out.productType = info->iProductType;
    out.totalNumber = info->iTotalNumber;
    out.spendTime = info->iSpendTime;
    out.passedNum = info->iPassedNum;
    out.failedNum = info->iFailedNum;
    out.burnCteiMode = info->iBurnCTEIMode;
    out.netAccessType = info->iNetAccessType;
    out.alert = info->iAlert != 0;
    out.alertType = info->iAlertType;
    out.alertTrigger = info->iAlertTrigger;
    // Widening float to double is exact but shows the float's rounding: a trigger value of 0.1
    // arrives as about 0.100000001. Compare it with a tolerance.
    out.triggerVal = static_cast<double>(info->fTriggerVal);
    out.otaCheckUpgrade = info->iOtaCheckUpgrade != 0;
    out.workOrderTime = FieldText(info->acWorkOrderTime);
    out.finishTime = FieldText(info->acFinishTime);
    out.custome = FieldText(info->acCustome);
    out.productName = FieldText(info->acProductName);
    out.companyId = FieldText(info->acCompanyID);
    out.appId = FieldText(info->acAppID);
    out.companyName = FieldText(info->acCompanyName);
    out.subdomains = FieldText(info->acSubdomains);
    out.firmwareVersion = FieldText(info->acFirmwareVersion);
    out.firmwareCheckVersion = FieldText(info->acFirmwareCheckVersion);
    out.configMd5 = FieldText(info->acConfigMD5);
    out.labelName = FieldText(info->acLabelName);
    out.labelUrl = FieldText(info->acLabelURL);
    out.communicationModeName = FieldText(info->acCommunicationModeName);
    // Test items and SIM cards are copied by their own converters, so the returned order detail
    // stays usable after the SDK's record is gone.
    out.testItems = toProductTestItemList(&info->struTestItems);
    out.simCards = toSimCardList(&info->struSimCards);
    return out;
}

std::vector<WPrintedLicensePageCallback> toPrintedLicenseList(const stru_QUIL_LIST *batches) {
    std::vector<WPrintedLicensePageCallback> out;
    ForEachRecord<stru_NQ_CTEI_BATCH_NODE>(batches, [&](const stru_NQ_CTEI_BATCH_NODE &b) {
        WPrintedLicensePageCallback page;
        page.createTime = FieldText(b.acCreatTime);
        // Uses toStringList, so the batch's records must begin with the code text. A batch without
        // codes still gives a page, with its time and an empty list.
        page.licenseCodes = toStringList(&b.struCteiList);
        out.push_back(std::move(page));
    });
    return out;
}

win::UserVcardInfo toUserVcardInfo(const stru_NQ_USER_VCARD *card) {
    win::UserVcardInfo info;
    if (card == nullptr) {
        return info;
    }
    info.married = card->uiMarry != 0;
    info.sex = static_cast<int>(card->uiSex);
    info.mobile = FieldText(card->acMobile);
    info.birthday = FieldText(card->acBirthday);
    info.country = FieldText(card->acCountry);
    info.province = FieldText(card->acProvice);
    info.email = FieldText(card->acEmail);
    info.address = FieldText(card->acAddr);
    info.city = FieldText(card->acCity);
    info.mid = FieldText(card->acMid);
    info.nickname = FieldText(card->acNickName);
    info.photoProfile = FieldText(card->acPhotoProfile);
    return info;
}

std::vector<win::AlbumFileNode> toAlbumFileList(const stru_QUIL_LIST *pictures) {
    std::vector<win::AlbumFileNode> out;
    ForEachRecord<stru_NQ_AIBUM_PIC_NODE>(pictures, [&](const stru_NQ_AIBUM_PIC_NODE &pic) {
        // Filled by position with three texts: reordering the members of AlbumFileNode would still
        // compile but put ids, times and links in the wrong places.
        out.push_back({FieldText(pic.FileID), FieldText(pic.StartTime), FieldText(pic.DownloadURL)});
    });
    return out;
}

std::vector<win::AlbumVideoNode> toAlbumVideoList(const stru_QUIL_LIST *days) {
    std::vector<win::AlbumVideoNode> out;
    ForEachRecord<stru_NQ_AIBUM_DAY_NODE>(days, [&](const stru_NQ_AIBUM_DAY_NODE &day) {
        win::AlbumVideoNode node;
        node.date = FieldText(day.Date);
        node.fileId = FieldText(day.FileID);
        node.downloadUrl = FieldText(day.DownloadURL);
        node.iconDownloadUrl = FieldText(day.IConDownURL);
        node.duration = day.Duration;
        node.picTotalCount = day.PicTotalCnt;
        // The pictures hang on a pointer here, not on an embedded head, so it can be null; the day
        // is then returned with an empty picture list.
        node.pictureList = toAlbumFileList(day.pstruPictures);
        out.push_back(std::move(node));
    });
    return out;
}

std::vector<win::SoundFileNode> toSoundFileList(const stru_QUIL_LIST *files) {
    std::vector<win::SoundFileNode> out;
    ForEachRecord<stru_NQ_SOUND_FILE_NODE>(files, [&](const stru_NQ_SOUND_FILE_NODE &file) {
        win::SoundFileNode node;
        // An empty FileID marks the other kind of entry, and the two kinds use Name differently:
        // as the shown text here, as the file's id below.
        if (file.FileID[0] != '\0') {
            // A cloud entry: shown by its Name, played by its FileID.
            node.name = FieldText(file.Name);
            node.fileId = FieldText(file.FileID);
        } else {
            // A device entry: the SDK puts the device's file name into Name and its description into FileContent;
            // an entry that only has a name is shown by that name.
            node.fileId = FieldText(file.Name);
            // Needs fileId to be set first, as it is the fallback. Name "a.wav" with an empty
            // FileContent gives "a.wav" for both members.
            node.name = file.FileContent[0] != '\0' ? FieldText(file.FileContent) : node.fileId;
        }
        out.push_back(std::move(node));
    });
    return out;
}

// Uses the time zone of the process, so the same seconds can give different texts on different
// machines. A four-digit year gives 19 characters, such as "2026-01-04 09:05:07".
std::string timeToString(time_t seconds) {
    struct tm local {};
    // Fails when the year does not fit struct tm; the caller then gets an empty string. The _r
    // form writes to the local struct, so threads do not share a buffer.
    if (localtime_r(&seconds, &local) == nullptr) {
        return std::string();
    }
    char text[128];
    size_t n = strftime(text, sizeof(text), "%F %T", &local);
    // strftime returns 0 when the text does not fit, which also ends in an empty string because
    // the length is taken from n.
    return std::string(text, n);
}

// For flat lists only: lists or texts that hang on a record are not followed and would leak.
// Alarm-policy records need the functions below.
void freeQuilList(stru_QUIL_LIST *list) {
    if (list == nullptr) {
        return;
    }
    // The record type does not matter here, since free needs only the address, so one function
    // serves all flat lists.
    FreeRecords<void>(list, [](void *) {});
    free(list);
}

void freeAlarmPolicyEventNode(stru_CFG_POLICY_EVENT_NODE *event) {
    if (event == nullptr) {
        return;
    }
    // OutPut texts are not freed here: the policy builder owns them in its own strings.
    FreeRecords<stru_CFG_ACTION_NODE>(&event->struActionList, [](stru_CFG_ACTION_NODE *) {});
    // A scene embeds its own action list, so those records are freed in the callback, before
    // FreeRecords frees the scene that holds their head.
    FreeRecords<stru_CFG_SCENE_NODE>(&event->struSceneList, [](stru_CFG_SCENE_NODE *scene) {
        FreeRecords<stru_CFG_ACTION_NODE>(&scene->struActionList, [](stru_CFG_ACTION_NODE *) {});
    });
    FreeRecords<stru_CFG_POLICY_FENCE_NODE>(&event->struFenceList, [](stru_CFG_POLICY_FENCE_NODE *) {});
    FreeRecords<stru_CFG_POLICY_TRIGGER_NODE>(&event->struTriggerList, [](stru_CFG_POLICY_TRIGGER_NODE *) {});
    // Has to come last: the four list heads used above lie inside this block.
    free(event);
}

void freeAlarmPolicyNode(stru_NQ_AlarmPolicy_Node *policy) {
    if (policy == nullptr) {
        return;
    }
    // Prop is not freed here either: the builder owns it.
    stru_QUIL_LIST_ITER iter;
    // Walks the events itself instead of calling FreeRecords, because freeAlarmPolicyEventNode
    // already frees the event; FreeRecords would free it a second time. The iterator has fetched
    // the next link before the event goes.
    for (void *rec = Quil_ListLoopHead(&policy->struEventList, &iter); rec != nullptr;
         rec = Quil_ListLoopNext(&policy->struEventList, &iter)) {
        freeAlarmPolicyEventNode(static_cast<stru_CFG_POLICY_EVENT_NODE *>(rec));
    }
    // The policy holds the head that the loop reads, so it can go only after the walk has ended.
    free(policy);
}

}  // namespace orvel
