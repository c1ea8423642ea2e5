; Stub disk-system BIOS for the drive and loader tests.  Not the real BIOS:
; just enough 6502 code to start the motor, read a block through the
; registers with a CRC check, poll the drive status, and run a disk-ID check
; routine at a fixed address that the loader can be told to watch.
;
; The test selects what it does through the byte MODE in RAM:
;   1  poll the drive status ($4032) forever
;   2  run the disk-ID check once (ID pointer at $00/$01), then poll
;   3  read the first block of the side (mark, 56 bytes, first CRC byte) into
;      BUFFER, check its CRC, store the $4030 value seen then in RESULT, stop
;      the motor and set DONE
; Anything else idles, watching controller 1: while A is held it writes the
; eight bytes $C1-$C8 at the start of the side (the lead-in), stops the
; motor and sets DONE to 2, so a headless run's input script makes it save.

MODE   = $F0
RESULT = $F1
DONE   = $F2
BUFFER = $0300

.segment "CODE"
reset:
        sei
        cld
        ldx #$FF
        txs
        lda #$03                ; disk and sound registers on
        sta $4023
        lda #$26                ; motor off, transfer reset, read mode
        sta $4025
main:
        lda MODE
        cmp #1
        beq poll
        cmp #2
        beq idcheck
        cmp #3
        beq readdisk
        lda #1                  ; idle: A on controller 1 writes the disk
        sta $4016
        lda #0
        sta $4016
        lda $4016
        and #$01
        beq main
        jmp writedisk

poll:
        lda $4032
        jmp main

idcheck:
        jsr check_id
        lda #1
        sta MODE
        jmp main

readdisk:
        lda #0
        sta MODE
        sta DONE
        lda #$25                ; motor on, read mode, no transfer reset
        sta $4025
@ready: lda $4032               ; wait until the head scans
        and #$02
        bne @ready
        lda #$65                ; start reading: the gap ends at the mark
        sta $4025
        ldy #0
@byte:  lda $4030
        and #$02
        beq @byte
        lda $4031
        sta BUFFER,y
        iny
        cpy #58                 ; mark, 56 block bytes, first CRC byte
        bne @byte
        lda #$75                ; CRC control: the next byte ends the check
        sta $4025
@crc:   lda $4030
        tax
        and #$02
        beq @crc
        stx RESULT
        lda #$26                ; motor off
        sta $4025
        lda #1
        sta DONE
        jmp main

writedisk:
        lda #$25                ; motor on, read mode
        sta $4025
@ready: lda $4032               ; wait until the head scans
        and #$02
        bne @ready
        lda #$C1
        sta $4024
        lda #$61                ; write mode: every byte period takes $4024
        sta $4025
        ldy #$C1
@byte:  lda $4030
        and #$02
        beq @byte
        iny
        sty $4024
        cpy #$C9                ; $C1-$C8 taken, the ninth is not written
        bne @byte
        lda #$26                ; motor off ends the write
        sta $4025
        lda #2
        sta DONE
        jmp main

nmi:
irq:
        rti

.segment "CHECK"
; The disk-ID check: its first two bytes are read on consecutive cycles.
check_id:
        lda #$00
        ldy #0
@cmp:   lda ($00),y
        iny
        cpy #10
        bne @cmp
        rts

.segment "VECTORS"
        .word nmi, reset, irq
