/*
 * zqgauge.sys: the simulated monitor driver.
 *
 * A thin kernel shell over the board model: it owns one device, keeps the
 * board in the device extension, and hands every METHOD_BUFFERED request to
 * zq_board_request under a spin lock. Requests come from any number of
 * processes and threads at once, and the board is not reentrant.
 */
#include <ddk/wdm.h>

#include "zq_board.h"

/* C, not C++: the DDK headers of MinGW do not build as C++. */

struct extension {
    KSPIN_LOCK lock;
    struct zq_board board;
};

static struct extension *extension_of(PDEVICE_OBJECT device) {
    return (struct extension *)device->DeviceExtension;
}

/* The watchdog runs on milliseconds from a monotonic clock. The
 * performance counter is a call into the kernel; the interrupt time is read
 * from the shared user page, which not every host keeps moving. */
static uint64_t now_ms(void) {
    LARGE_INTEGER frequency;
    LARGE_INTEGER count = KeQueryPerformanceCounter(&frequency);
    if (frequency.QuadPart <= 0)
        return 0;
    uint64_t ticks = (uint64_t)count.QuadPart;
    uint64_t hz = (uint64_t)frequency.QuadPart;
    return ticks / hz * 1000u + ticks % hz * 1000u / hz;
}

static NTSTATUS status_of(enum zq_board_status s) {
    switch (s) {
    case ZQ_BOARD_OK:
        return STATUS_SUCCESS;
    case ZQ_BOARD_INVALID_PARAMETER:
        return STATUS_INVALID_PARAMETER;
    case ZQ_BOARD_BUSY:
        return STATUS_DEVICE_BUSY; /* ERROR_BUSY in the client, which retries */
    case ZQ_BOARD_FAILED:
        return STATUS_IO_DEVICE_ERROR;
    case ZQ_BOARD_INVALID_REQUEST:
        break;
    }
    return STATUS_INVALID_DEVICE_REQUEST;
}

static NTSTATUS complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

static NTSTATUS NTAPI on_create_close(PDEVICE_OBJECT device, PIRP irp) {
    struct extension *ext = extension_of(device);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    KIRQL irql;
    KeAcquireSpinLock(&ext->lock, &irql);
    if (stack->MajorFunction == IRP_MJ_CREATE)
        zq_board_opened(&ext->board);
    else
        zq_board_closed(&ext->board);
    KeReleaseSpinLock(&ext->lock, irql);
    return complete(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS NTAPI on_device_control(PDEVICE_OBJECT device, PIRP irp) {
    struct extension *ext = extension_of(device);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    ULONG in_size = stack->Parameters.DeviceIoControl.InputBufferLength;
    ULONG out_size = stack->Parameters.DeviceIoControl.OutputBufferLength;

    /* Only buffered requests carry their data in the system buffer; the
     * board refuses any other transfer method as an unknown code. */
    uint8_t *buffer = NULL;
    if ((code & 3u) == METHOD_BUFFERED)
        buffer = (uint8_t *)irp->AssociatedIrp.SystemBuffer;

    uint32_t returned = 0;
    KIRQL irql;
    KeAcquireSpinLock(&ext->lock, &irql);
    enum zq_board_status s =
        zq_board_request(&ext->board, code, buffer, in_size, buffer, out_size, &returned, now_ms());
    KeReleaseSpinLock(&ext->lock, irql);
    return complete(irp, status_of(s), s == ZQ_BOARD_OK ? returned : 0);
}

static UNICODE_STRING device_name;
static UNICODE_STRING link_name;

static VOID NTAPI on_unload(PDRIVER_OBJECT driver) {
    IoDeleteSymbolicLink(&link_name);
    if (driver->DeviceObject)
        IoDeleteDevice(driver->DeviceObject);
}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
    (void)registry_path;
    RtlInitUnicodeString(&device_name, ZQ_KERNEL_DEVICE_NAME);
    RtlInitUnicodeString(&link_name, ZQ_KERNEL_LINK_NAME);

    /* Secure open: an open of any name below the device ("\\.\Zqgauge\x")
     * is checked against the device's own security, not let through. */
    PDEVICE_OBJECT device = NULL;
    NTSTATUS status = IoCreateDevice(driver, sizeof(struct extension), &device_name, ZQ_DEVICE_TYPE,
                                     FILE_DEVICE_SECURE_OPEN, FALSE, &device);
    if (!NT_SUCCESS(status))
        return status;

    struct extension *ext = extension_of(device);
    KeInitializeSpinLock(&ext->lock);
    zq_board_init(&ext->board, now_ms());

    status = IoCreateSymbolicLink(&link_name, &device_name);
    if (!NT_SUCCESS(status)) {
        IoDeleteDevice(device);
        return status;
    }

    driver->MajorFunction[IRP_MJ_CREATE] = on_create_close;
    driver->MajorFunction[IRP_MJ_CLOSE] = on_create_close;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = on_device_control;
    driver->DriverUnload = on_unload;
    device->Flags |= DO_BUFFERED_IO;
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}
