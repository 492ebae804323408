<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>eeprog</name>
    <message>
        <source>неизвестный адаптер %1: нужно LPT1, /dev/parportN, sim:..., /dev/i2c-N, N или i2c:...</source>
        <translation>unknown adapter %1: needs LPT1, /dev/parportN, sim:..., /dev/i2c-N, N or i2c:...</translation>
    </message>
    <message>
        <source>не задана команда</source>
        <translation>no command given</translation>
    </message>
    <message>
        <source>неизвестная команда %1</source>
        <translation>unknown command %1</translation>
    </message>
    <message>
        <source>команде %1 нужен файл</source>
        <translation>command %1 needs a file</translation>
    </message>
    <message>
        <source>лишнее в команде: %1</source>
        <translation>too much in the command: %1</translation>
    </message>
    <message>
        <source>неизвестная микросхема %1: нужно от 24C01 до 24C512</source>
        <translation>unknown chip %1: needs 24C01 to 24C512</translation>
    </message>
    <message>
        <source>команде %1 нужна микросхема: --chip 24Cxx</source>
        <translation>command %1 needs a chip: --chip 24Cxx</translation>
    </message>
    <message>
        <source>--no-verify бывает только у команды write</source>
        <translation>--no-verify goes only with the write command</translation>
    </message>
    <message>
        <source>нет файла %1</source>
        <translation>no file %1</translation>
    </message>
    <message>
        <source>файл %1 не прочитать</source>
        <translation>file %1 cannot be read</translation>
    </message>
    <message>
        <source>Тест</source>
        <translation>Probing</translation>
    </message>
    <message>
        <source>Чтение</source>
        <translation>Reading</translation>
    </message>
    <message>
        <source>Проверка</source>
        <translation>Checking</translation>
    </message>
    <message>
        <source>Запись</source>
        <translation>Writing</translation>
    </message>
    <message>
        <source>Сравнение</source>
        <translation>Comparing</translation>
    </message>
    <message>
        <source>--force: пишем.</source>
        <translation>--force: writing.</translation>
    </message>
    <message>
        <source>Не пишем: запись здесь только с --force.</source>
        <translation>Not writing: writing here needs --force.</translation>
    </message>
    <message>
        <source>байт</source>
        <translation>bytes</translation>
    </message>
    <message>
        <source>Прочитано ячеек: %1, сохранено в %2.</source>
        <translation>Cells read: %1, saved to %2.</translation>
    </message>
    <message>
        <source>Записано и проверено ячеек: %1.</source>
        <translation>Cells written and checked: %1.</translation>
    </message>
    <message>
        <source>Записано ячеек: %1 (без проверки).</source>
        <translation>Cells written: %1 (not checked).</translation>
    </message>
    <message>
        <source>Файл %1 не записан.</source>
        <translation>File %1 not written.</translation>
    </message>
    <message>
        <source>Внимание!</source>
        <translation>Warning!</translation>
    </message>
    <message>
        <source>Нет Устройства!</source>
        <translation>No device!</translation>
    </message>
    <message>
        <source>Состояние Адаптера =&gt; Подключен</source>
        <translation>Adapter state =&gt; Connected</translation>
    </message>
    <message>
        <source>Неизвестный</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <source>Адаптер: %1</source>
        <translation>Adapter: %1</translation>
    </message>
    <message>
        <source>Не открыть TVicLPT драйвер!
%1</source>
        <translation>Cannot open the TVicLPT driver!
%1</translation>
    </message>
    <message>
        <source>Порт: %1  %2H</source>
        <translation>Port: %1  %2H</translation>
    </message>
    <message>
        <source>Режим: %1</source>
        <translation>Mode: %1</translation>
    </message>
    <message>
        <source>Плата сопряжения I2C - LPT не обнаружена!</source>
        <translation>I2C - LPT adapter board not found!</translation>
    </message>
    <message>
        <source>Создание буфера равного объемом выбранной м/с и заполнение его исходными значениями.</source>
        <translation>Creating a buffer the size of the chosen chip and filling it with initial values.</translation>
    </message>
    <message>
        <source>Размер считанного файла меньше объема м\с. Дамп будет дополнен значениями FFH!</source>
        <translation>The file is smaller than the chip. The dump will be padded with FFH!</translation>
    </message>
    <message>
        <source>Размер считанного файла больше объема м\с. Файл будет обрезан!</source>
        <translation>The file is larger than the chip. The file will be cut!</translation>
    </message>
    <message>
        <source>Считывание файла в буфер и если надо то коррекция его размера под объем выбранной м/с (дополнение значениями FFH или обрезка).</source>
        <translation>Reading the file into the buffer and, if needed, fitting it to the size of the chosen chip (padding with FFH or cutting).</translation>
    </message>
    <message>
        <source>Нет данных для сохранения!</source>
        <translation>No data to save!</translation>
    </message>
    <message>
        <source>Сохранение содержимого буфера в  бинарный файл под новым именем.</source>
        <translation>Saving the buffer&apos;s contents to a binary file under a new name.</translation>
    </message>
    <message>
        <source>Нет доступа к %1!
Адаптеры I2C открывают члены группы i2c: sudo usermod -aG i2c $USER, затем войдите в систему заново. Устройства /dev/i2c-N создаёт модуль ядра: sudo modprobe i2c-dev.</source>
        <translation>No access to %1!
I2C adapters are opened by members of the i2c group: sudo usermod -aG i2c $USER, then log in again. The /dev/i2c-N devices come from a kernel module: sudo modprobe i2c-dev.</translation>
    </message>
    <message>
        <source>Нет адаптера I2C %1!
В системе нет ни одного адаптера I2C; устройства /dev/i2c-N создаёт модуль ядра: sudo modprobe i2c-dev.</source>
        <translation>No I2C adapter %1!
The system has no I2C adapter at all; the /dev/i2c-N devices come from a kernel module: sudo modprobe i2c-dev.</translation>
    </message>
    <message>
        <source>Нет адаптера I2C %1!
Адаптеры I2C в системе:%2</source>
        <translation>No I2C adapter %1!
I2C adapters in the system:%2</translation>
    </message>
    <message>
        <source>Не открыть адаптер I2C %1: %2</source>
        <translation>Cannot open I2C adapter %1: %2</translation>
    </message>
    <message>
        <source>%1 не отвечает как адаптер I2C: %2</source>
        <translation>%1 does not answer as an I2C adapter: %2</translation>
    </message>
    <message>
        <source>Адаптер %1 не умеет ни сообщений I2C, ни блочных обращений SMBus: микросхемы 24Cxx через него не прочесть.</source>
        <translation>Adapter %1 offers neither I2C messages nor SMBus block calls: 24Cxx chips cannot be read through it.</translation>
    </message>
    <message>
        <source>Адаптер I2C не дождался шины: истекло время ожидания!</source>
        <translation>The I2C adapter timed out waiting for the bus!</translation>
    </message>
    <message>
        <source>Адаптер I2C потерял арбитраж: шину занял другой ведущий!</source>
        <translation>The I2C adapter lost arbitration: another master took the bus!</translation>
    </message>
    <message>
        <source>Шина I2C занята, или адрес микросхемы занят драйвером ядра (например at24)!</source>
        <translation>The I2C bus is busy, or a kernel driver (at24, for example) holds the chip&apos;s address!</translation>
    </message>
    <message>
        <source>Адаптер I2C не принимает обращение к микросхеме даже в самом коротком виде (ограничение адаптера или его драйвера): %1</source>
        <translation>The I2C adapter refuses the chip access even in its shortest form (a limit of the adapter or its driver): %1</translation>
    </message>
    <message>
        <source>Ошибка адаптера I2C: %1</source>
        <translation>I2C adapter error: %1</translation>
    </message>
    <message>
        <source>Этот адаптер умеет только SMBus и не может адресовать микросхемы с 2-байтовым адресом (24C32 и больше)!</source>
        <translation>This adapter offers only SMBus and cannot address chips with 2-byte addresses (24C32 and up)!</translation>
    </message>
    <message>
        <source>Ошибка!</source>
        <translation>Error!</translation>
    </message>
    <message>
        <source>Ошибка шины!</source>
        <translation>Bus error!</translation>
    </message>
    <message>
        <source>Нет подтверждения о приеме устройством его адреса (Slave адреса)!</source>
        <translation>The device did not acknowledge its address (slave address)!</translation>
    </message>
    <message>
        <source>Устройство не завершило запись за 50 мс. Поллинг отменен!</source>
        <translation>The device did not finish writing within 50 ms. Polling cancelled!</translation>
    </message>
    <message>
        <source>Шина SDA занята (удерживается лог. 0)! Условие START не проходит!</source>
        <translation>SDA is busy (held at logic 0)! The START condition fails!</translation>
    </message>
    <message>
        <source>Шина SCL занята (удерживается лог. 0)! Условие START не проходит!</source>
        <translation>SCL is busy (held at logic 0)! The START condition fails!</translation>
    </message>
    <message>
        <source>Шина занята, условие START не прошло!</source>
        <translation>Bus busy, the START condition failed!</translation>
    </message>
    <message>
        <source>Шина занята, повторное условие START не прошло!</source>
        <translation>Bus busy, the repeated START condition failed!</translation>
    </message>
    <message>
        <source>Шина занята, условие START не прошло. Поллинг отменен!</source>
        <translation>Bus busy, the START condition failed. Polling cancelled!</translation>
    </message>
    <message>
        <source>Шина занята, условие START не прошло. Поллинг отменен!!</source>
        <translation>Bus busy, the START condition failed. Polling cancelled!!</translation>
    </message>
    <message>
        <source>Нет подтверждения о приеме устройством адреса ячейки памяти!</source>
        <translation>The device did not acknowledge the cell address!</translation>
    </message>
    <message>
        <source>Нет подтверждения о приеме устройством старшего адреса ячейки памяти!</source>
        <translation>The device did not acknowledge the high byte of the cell address!</translation>
    </message>
    <message>
        <source>Нет подтверждения о приеме устройством младшего адреса ячейки памяти!</source>
        <translation>The device did not acknowledge the low byte of the cell address!</translation>
    </message>
    <message>
        <source>Нет подтверждения о приеме устройством записываемого байта!</source>
        <translation>The device did not acknowledge the byte written!</translation>
    </message>
    <message>
        <source>Нет подтверждения о приеме устройством его адреса (Slave адреса) после повторного уловия START!</source>
        <translation>The device did not acknowledge its address (slave address) after the repeated START condition!</translation>
    </message>
    <message>
        <source>Открыть файл</source>
        <translation>Open file</translation>
    </message>
    <message>
        <source>Двоичный файл (*.bin)|*.bin</source>
        <translation>Binary file (*.bin)|*.bin</translation>
    </message>
    <message>
        <source>Сохранить как</source>
        <translation>Save as</translation>
    </message>
    <message>
        <source>Двоичные файлы (*.bin)|*.bin|Все файлы (*.*)|*.*</source>
        <translation>Binary files (*.bin)|*.bin|All files (*.*)|*.*</translation>
    </message>
    <message>
        <source>Остановлено!</source>
        <translation>Stopped!</translation>
    </message>
    <message>
        <source>Ошибка чтения байта!</source>
        <translation>Byte read error!</translation>
    </message>
    <message>
        <source>Адрес: %1H    Исходный байт: %2H    Считанный байт: %3H =&gt; Байты совпадают</source>
        <translation>Address: %1H    Source byte: %2H    Byte read: %3H =&gt; Bytes match</translation>
    </message>
    <message>
        <source>Адрес: %1H    Исходный байт: %2H    Считанный байт: %3H =&gt; Байты НЕ совпадают</source>
        <translation>Address: %1H    Source byte: %2H    Byte read: %3H =&gt; Bytes DO NOT match</translation>
    </message>
    <message>
        <source>
%1H: в дампе %2H, в м/с %3H</source>
        <translation>
%1H: dump %2H, chip %3H</translation>
    </message>
    <message>
        <source>Устройство НЕ откликнулось!</source>
        <translation>The device did NOT answer!</translation>
    </message>
    <message>
        <source>Тестирование успешно. Устройство откликнулось!</source>
        <translation>Test passed. The device answered!</translation>
    </message>
    <message>
        <source>Результат тестирования!</source>
        <translation>Test result!</translation>
    </message>
    <message>
        <source>Адрес: %1H    Считанный байт: %2H</source>
        <translation>Address: %1H    Byte read: %2H</translation>
    </message>
    <message>
        <source>Чтение остановлено на адресе %1H. Ячейки до него считаны в буфер, остальные не изменены.</source>
        <translation>Read stopped at address %1H. The cells before it are read into the buffer, the rest are unchanged.</translation>
    </message>
    <message>
        <source>Адрес: %1H    Записанный байт: %2H</source>
        <translation>Address: %1H    Byte written: %2H</translation>
    </message>
    <message>
        <source>Ошибка записи байта!</source>
        <translation>Byte write error!</translation>
    </message>
    <message>
        <source>Запись остановлена на адресе %1H. Ячейки до него записаны целыми страницами, остальные не тронуты.</source>
        <translation>Write stopped at address %1H. The cells before it are written in whole pages, the rest are untouched.</translation>
    </message>
    <message>
        <source>Запись закончена, проверка остановлена на адресе %1H. Несовпадающих ячеек до него: %2.</source>
        <translation>Write done, check stopped at address %1H. Cells differing before it: %2.</translation>
    </message>
    <message>
        <source>Проверка записи: не совпадают ячеек: %1. Первая: адрес %2H, в м/с %3H, в буфере %4H.</source>
        <translation>Write check: cells differing: %1. First: address %2H, chip %3H, buffer %4H.</translation>
    </message>
    <message>
        <source>Сравнение остановлено на адресе %1H. Несовпадающих ячеек до него: %2.%3</source>
        <translation>Compare stopped at address %1H. Cells differing before it: %2.%3</translation>
    </message>
    <message>
        <source>Сравнение успешно!</source>
        <translation>Compare passed!</translation>
    </message>
    <message>
        <source>Результат сравнения!</source>
        <translation>Compare result!</translation>
    </message>
    <message>
        <source>Сравнение закончено. Дампы не совпадают!
Не совпадают ячеек: %1. Первые различия:%2</source>
        <translation>Compare done. The dumps differ!
Cells differing: %1. First differences:%2</translation>
    </message>
    <message>
        <source>Адрес %1H на адаптере i2c-%2 занят драйвером ядра %3: там, скорее всего, микросхема самого компьютера или монитора (SPD модуля памяти, EDID). Запись отменена, на шину ничего не отправлено.
Если там всё же ваша микросхема, отключите от неё драйвер (от имени root):
echo %4 &gt; %5/bus/i2c/drivers/%3/unbind</source>
        <translation>Address %1H on adapter i2c-%2 is held by kernel driver %3: most likely a chip of the computer itself or of a monitor is there (a memory module&apos;s SPD, EDID). Write cancelled, nothing sent on the bus.
If it is your chip after all, unbind the driver from it (as root):
echo %4 &gt; %5/bus/i2c/drivers/%3/unbind</translation>
    </message>
    <message>
        <source>Адаптер i2c-%1 (%2) - собственная шина компьютера: запись может испортить данные модуля памяти или монитора. Всё равно записать?</source>
        <translation>Adapter i2c-%1 (%2) is the computer&apos;s own bus: writing may spoil the data of a memory module or monitor. Write anyway?</translation>
    </message>
</context>
<context>
    <name>eeprog::TfrmAbout</name>
    <message>
        <source>О Программе</source>
        <translation>About</translation>
    </message>
</context>
<context>
    <name>eeprog::TfrmMain</name>
    <message>
        <source>Загрузить дамп</source>
        <translation>Load dump</translation>
    </message>
    <message>
        <source>Загрузить дамп памяти из файла в буфер</source>
        <translation>Load a memory dump from a file into the buffer</translation>
    </message>
    <message>
        <source>Сохранить дамп</source>
        <translation>Save dump</translation>
    </message>
    <message>
        <source>Сохранить дамп из буфера в файл</source>
        <translation>Save the dump from the buffer to a file</translation>
    </message>
    <message>
        <source>По байтам</source>
        <translation>Byte mode</translation>
    </message>
    <message>
        <source>Писать и читать по одной ячейке за обращение: для микросхем со страницей меньше обычной</source>
        <translation>Write and read one cell per transaction: for chips with a smaller page than usual</translation>
    </message>
    <message>
        <source>Стоп</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Остановить чтение, запись или сравнение (Esc)</source>
        <translation>Stop a read, write or compare (Esc)</translation>
    </message>
    <message>
        <source>О программе</source>
        <translation>About</translation>
    </message>
    <message>
        <source> Управление </source>
        <translation> Control </translation>
    </message>
    <message>
        <source>Выбор микросхемы</source>
        <translation>Chip choice</translation>
    </message>
    <message>
        <source>Тест</source>
        <translation>Test</translation>
    </message>
    <message>
        <source>Проверить наличие Slave устройства на шине</source>
        <translation>Check for a slave device on the bus</translation>
    </message>
    <message>
        <source>Запись</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>Записать загруженный дамп в EEPROM</source>
        <translation>Write the loaded dump into the EEPROM</translation>
    </message>
    <message>
        <source>Чтение</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>Получить содержимое EEPROM</source>
        <translation>Read the EEPROM&apos;s contents</translation>
    </message>
    <message>
        <source>Сравнить</source>
        <translation>Compare</translation>
    </message>
    <message>
        <source>Сравнить содержимое загруженного дампа и EEPROM</source>
        <translation>Compare the loaded dump with the EEPROM&apos;s contents</translation>
    </message>
    <message>
        <source> Действие </source>
        <translation> Action </translation>
    </message>
    <message>
        <source>%1 байт</source>
        <translation>%1 bytes</translation>
    </message>
    <message>
        <source>Адресация: %1 байтовая</source>
        <translation>Addressing: %1-byte</translation>
    </message>
</context>
</TS>
