# Which declarations of liborvel's public headers exist yet. The program and its tests are written ahead of parts of
# the class library; code that calls a class guards on ORV_HAVE_<name> (":" becomes "_"), and a test that needs one
# is skipped (exit 77, naming it) until the declaration lands. Nothing is set by hand: the headers decide.
include_guard(GLOBAL)

# A cache entry: include_guard(GLOBAL) skips this file in the second directory that includes it, and the test tree
# still needs the folder.
set(ORV_LIBORVEL_INCLUDE ${CMAKE_SOURCE_DIR}/client-library/include CACHE INTERNAL "")

# orv_liborvel_declared(<decl> <out>): <decl> is a class or record (WClient, win::DeviceEventInfo) or a member
# (WClient::init). True when a public header declares it.
function(orv_liborvel_declared decl out)
    set(${out} FALSE PARENT_SCOPE)
    file(GLOB headers ${ORV_LIBORVEL_INCLUDE}/*.h ${ORV_LIBORVEL_INCLUDE}/*/*.h)
    set(ns "")
    set(type "${decl}")
    set(member "")
    if(decl MATCHES "^([a-z][A-Za-z0-9_]*)::([A-Za-z0-9_]+)$")
        set(ns "${CMAKE_MATCH_1}")
        set(type "${CMAKE_MATCH_2}")
    elseif(decl MATCHES "^([A-Za-z0-9_]+)::([A-Za-z0-9_~]+)$")
        set(type "${CMAKE_MATCH_1}")
        set(member "${CMAKE_MATCH_2}")
    endif()
    foreach(h IN LISTS headers)
        file(READ ${h} text)
        if(NOT text MATCHES "(class|struct|enum|union)[ \t]+([A-Z_]+[ \t]+)?${type}[ \t\r\n]*[:{]")
            if(NOT text MATCHES "typedef[^;]*[ \t]${type}[ \t]*;" AND NOT text MATCHES "using[ \t]+${type}[ \t]*=")
                continue()
            endif()
        endif()
        if(ns AND NOT text MATCHES "namespace[ \t]+${ns}")
            continue()
        endif()
        if(member AND NOT text MATCHES "[ \t*&~]${member}[ \t]*\\(")
            continue()
        endif()
        set(${out} TRUE PARENT_SCOPE)
        return()
    endforeach()
endfunction()

function(orv_have_define decl out)
    string(REPLACE "::" "_" name "${decl}")
    string(REPLACE "~" "" name "${name}")
    set(${out} "ORV_HAVE_${name}" PARENT_SCOPE)
endfunction()

# What the program's own code guards on.
set(ORV_CORE_DECLARATIONS
    WCallbackObject WCallbackInterface WCallback
    WClient WClient::init WClient::setAuthInfo WClient::setAppVersion WClient::setNetStatus WClient::setLocalLanguage
    WClient::setLocalSignAddr WClient::setCaFile WClient::start WClient::stop WClient::registerSeverStatusMonitor
    WClient::registerLogMonitor
    WUser WUser::isLogin WUser::getOwnerAccountInfo WUser::getOwnerVCardInfo WUser::setOwnerVCardInfo
    WDeviceManager WPlayer WPtzOption WTFCard
    WSeverStateCallback WSearchDeviceCallback WDeviceStatueCallback WEventNoticeCallback WDeviceConfigChangeCallback
    win::DeviceEventInfo win::UserInfo win::UserVcardInfo)

set(ORV_HAVE_DEFINES "")
foreach(decl IN LISTS ORV_CORE_DECLARATIONS)
    orv_liborvel_declared(${decl} have)
    if(have)
        orv_have_define(${decl} def)
        list(APPEND ORV_HAVE_DEFINES ${def})
    endif()
endforeach()
set(ORV_HAVE_DEFINES "${ORV_HAVE_DEFINES}" CACHE INTERNAL "")

# The compile side of liborvel for code built into orvelpro_core: its headers and what they declare.
function(orv_liborvel_link target)
    if(TARGET orvel)
        # The class headers as liborvel hands them out (they take the SDK's records from nimbal.h).
        target_include_directories(${target} PUBLIC $<TARGET_PROPERTY:orvel,INTERFACE_INCLUDE_DIRECTORIES>)
        # WSdkRecords.h includes quil.h for the SDK's list record: its header only, nothing is linked.
        if(TARGET quil)
            target_include_directories(${target} PUBLIC $<TARGET_PROPERTY:quil,INTERFACE_INCLUDE_DIRECTORIES>)
        endif()
    elseif(EXISTS ${ORV_LIBORVEL_INCLUDE})
        target_include_directories(${target} PUBLIC ${ORV_LIBORVEL_INCLUDE})
    endif()
    target_compile_definitions(${target} PUBLIC ${ORV_HAVE_DEFINES})
endfunction()

# The program links the shared class library (and through it, nothing of the SDK directly).
function(orv_liborvel_link_shared target)
    if(TARGET orvel)
        # NEEDED even while the program calls little of it yet: the program's one library of the system's own.
        target_link_options(${target} PRIVATE "LINKER:--push-state,--no-as-needed")
        target_link_libraries(${target} PRIVATE orvel "-Wl,--pop-state")
    endif()
endfunction()
