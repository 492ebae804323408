<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>veltrope</name>
    <message>
        <source>Ошибка при операции с COM-портом, GetLastError: %1%2</source>
        <translation>COM port operation failed, GetLastError: %1%2</translation>
    </message>
    <message>
        <source>Адрес: %1: %2</source>
        <translation>Address: %1: %2</translation>
    </message>
    <message>
        <source>Ошибка записи по адресу:%1</source>
        <translation>Write error at address %1</translation>
    </message>
    <message>
        <source>Длительность развертки: %1 (%2)</source>
        <translation>Sweep time: %1 (%2)</translation>
    </message>
    <message>
        <source>Будет проведена попытка синхронизации адреса записи EEProm</source>
        <translation>Trying to synchronise the EEPROM write address</translation>
    </message>
    <message>
        <source>Синхронизация адреса записи EEProm выполнена</source>
        <translation>EEPROM write address synchronised</translation>
    </message>
    <message>
        <source>Адрес установлен на 0</source>
        <translation>Address set to 0</translation>
    </message>
    <message>
        <source>Адрес не установлен на 0</source>
        <translation>Address not set to 0</translation>
    </message>
    <message>
        <source>Синхронизация адреса записи EEProm не выполнена: за %1 попыток контроллер не сообщил адрес 00. Запись прервана.</source>
        <translation>EEPROM write address not synchronised: the controller did not report address 00 in %1 tries. Write stopped.</translation>
    </message>
    <message>
        <source>Ошибка записи по адресу:%1: отправлено %2, ответ Адрес: %3: %4</source>
        <translation>Write error at address %1: sent %2, answer Address: %3: %4</translation>
    </message>
    <message>
        <source>Запись в контроллер прервана на адресе %1: отправлено %2, ответ Адрес: %3: %4. Контроллер принял не тот байт или не по тому адресу.</source>
        <translation>Write to the controller stopped at address %1: sent %2, answer Address: %3: %4. The controller took a wrong byte or stored it at a wrong address.</translation>
    </message>
    <message>
        <source>Отброшен байт %1: адрес %2 не продолжает счёт (ожидался %3)</source>
        <translation>Byte %1 dropped: address %2 does not continue the count (%3 expected)</translation>
    </message>
    <message>
        <source>Не получены записи по адресам: %1</source>
        <translation>No records received for addresses: %1</translation>
    </message>
    <message>
        <source>Чтение из контроллера не выполнено полностью: не получены записи по адресам %1. Эти столбцы сохранили прежние значения.</source>
        <translation>Read from the controller incomplete: no records received for addresses %1. Those columns keep their previous values.</translation>
    </message>
    <message>
        <source>Запись: передаём картинку в контроллер</source>
        <translation>Write: sending the picture to the controller</translation>
    </message>
    <message>
        <source>Чтение: ждём контроллер — нажмите кнопку на рукоятке</source>
        <translation>Read: waiting for the controller — press the button on the handle</translation>
    </message>
    <message>
        <source>Запись: %1 столбцов записано</source>
        <translation>Write: %1 columns written</translation>
    </message>
    <message>
        <source>Чтение: %1 столбцов прочитано</source>
        <translation>Read: %1 columns read</translation>
    </message>
    <message>
        <source>Запись прервана: записано столбцов %1 из %2</source>
        <translation>Write cancelled: %1 of %2 columns written</translation>
    </message>
    <message>
        <source>Чтение прервано: получено столбцов %1 из %2</source>
        <translation>Read cancelled: %1 of %2 columns received</translation>
    </message>
    <message>
        <source>Запись прервана: COM-порт закрыт, записано столбцов %1 из %2</source>
        <translation>Write stopped: COM port closed, %1 of %2 columns written</translation>
    </message>
    <message>
        <source>Чтение прервано: COM-порт закрыт, получено столбцов %1 из %2</source>
        <translation>Read stopped: COM port closed, %1 of %2 columns received</translation>
    </message>
    <message>
        <source>Запись не выполнена: записано столбцов %1 из %2</source>
        <translation>Write failed: %1 of %2 columns written</translation>
    </message>
    <message>
        <source>Чтение не выполнено: получено столбцов %1 из %2</source>
        <translation>Read failed: %1 of %2 columns received</translation>
    </message>
    <message>
        <source>Запись не выполнена: ошибка COM-порта, записано столбцов %1 из %2</source>
        <translation>Write failed: COM port error, %1 of %2 columns written</translation>
    </message>
    <message>
        <source>Чтение не выполнено: ошибка COM-порта, получено столбцов %1 из %2</source>
        <translation>Read failed: COM port error, %1 of %2 columns received</translation>
    </message>
    <message>
        <source>Запись в контроллер не выполнена: контроллер не ответил на байт столбца %1. Записано столбцов: %2 из %3.</source>
        <translation>Write to the controller failed: the controller did not answer the byte of column %1. Columns written: %2 of %3.</translation>
    </message>
    <message>
        <source>Чтение из контроллера не выполнено: получено столбцов %1 из %2.</source>
        <translation>Read from the controller failed: %1 of %2 columns received.</translation>
    </message>
    <message>
        <source>Двоичные файлы PonyProg(*.bin)|*.bin|Все файлы (*.*)|*.*</source>
        <translation>PonyProg binary files(*.bin)|*.bin|All files (*.*)|*.*</translation>
    </message>
    <message>
        <source>файл %1 не найден</source>
        <translation>file %1 not found</translation>
    </message>
    <message>
        <source>%1 — не файл картинки</source>
        <translation>%1 is not a picture file</translation>
    </message>
    <message>
        <source>%1: %2 байт, а в файле картинки их ровно %3</source>
        <translation>%1: %2 bytes, but a picture file has exactly %3</translation>
    </message>
    <message>
        <source>%1 — папка, а не файл</source>
        <translation>%1 is a folder, not a file</translation>
    </message>
    <message>
        <source>папки %1 нет</source>
        <translation>folder %1 does not exist</translation>
    </message>
    <message>
        <source>нужна команда write или read</source>
        <translation>a command is needed: write or read</translation>
    </message>
    <message>
        <source>неизвестная команда %1</source>
        <translation>unknown command %1</translation>
    </message>
    <message>
        <source>команде %1 нужен один файл</source>
        <translation>command %1 needs one file</translation>
    </message>
    <message>
        <source>параметр --wait только для команды read</source>
        <translation>option --wait is for the read command only</translation>
    </message>
    <message>
        <source>--port %1: нужно имя COMn или путь к устройству</source>
        <translation>--port %1: needs a COMn name or a device path</translation>
    </message>
    <message>
        <source>Ожидание картинки от контроллера (до %1 с): нажмите кнопку на рукоятке.</source>
        <translation>Waiting for the picture from the controller (up to %1 s): press the button on the handle.</translation>
    </message>
    <message>
        <source>байт</source>
        <translation>bytes</translation>
    </message>
    <message>
        <source>Запись</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>Картинка из %1 записана в контроллер: %2 столбцов за %3 с.</source>
        <translation>Picture from %1 written to the controller: %2 columns in %3 s.</translation>
    </message>
    <message>
        <source>Запись прервана по Ctrl-C на адресе %1: подтверждено столбцов %2 из %3.</source>
        <translation>Write stopped by Ctrl-C at address %1: %2 of %3 columns confirmed.</translation>
    </message>
    <message>
        <source>Запись в контроллер не выполнена: подтверждено столбцов %1 из %2.</source>
        <translation>Write to the controller failed: %1 of %2 columns confirmed.</translation>
    </message>
    <message>
        <source>Чтение</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>Картинка прочитана из контроллера, но файл %1 не записан.</source>
        <translation>Picture read from the controller, but file %1 not written.</translation>
    </message>
    <message>
        <source>Картинка прочитана из контроллера и сохранена в %1 за %2 с.</source>
        <translation>Picture read from the controller and saved to %1 in %2 s.</translation>
    </message>
    <message>
        <source>Чтение прервано по Ctrl-C: получено столбцов %1 из %2; файл %3 не записан.</source>
        <translation>Read stopped by Ctrl-C: %1 of %2 columns received; file %3 not written.</translation>
    </message>
    <message>
        <source>Контроллер не прислал картинку за %1 с; файл %2 не записан.</source>
        <translation>The controller sent no picture in %1 s; file %2 not written.</translation>
    </message>
    <message>
        <source>Контроллер замолчал на %1 с: получено столбцов %2 из %3; файл %4 не записан.</source>
        <translation>The controller went silent for %1 s: %2 of %3 columns received; file %4 not written.</translation>
    </message>
    <message>
        <source>Чтение из контроллера не выполнено: получено столбцов %1 из %2; файл %3 не записан.</source>
        <translation>Read from the controller failed: %1 of %2 columns received; file %3 not written.</translation>
    </message>
    <message>
        <source>COM-порт %1 не открыт.</source>
        <translation>COM port %1 not opened.</translation>
    </message>
    <message>
        <source>%1
COM-порт %2 потерян: устройство отключено. Порт закрыт; следующая команда откроет его снова.</source>
        <translation>%1
COM port %2 lost: the device was unplugged. The port is closed; the next command opens it again.</translation>
    </message>
    <message>
        <source>Идёт запись в контроллер</source>
        <translation>A write to the controller is running</translation>
    </message>
    <message>
        <source>Идёт чтение из контроллера</source>
        <translation>A read from the controller is running</translation>
    </message>
    <message>
        <source>COM-порт не открыт</source>
        <translation>COM port is not open</translation>
    </message>
    <message>
        <source>COM-порт закрыт</source>
        <translation>COM port closed</translation>
    </message>
</context>
<context>
    <name>veltrope::TConfigDlgForm</name>
    <message>
        <source>Уставки COM порта (%1)</source>
        <translation>COM port settings (%1)</translation>
    </message>
</context>
<context>
    <name>veltrope::TDelayTestForm</name>
    <message>
        <source>Измерение времени развертки</source>
        <translation>Sweep time measurement</translation>
    </message>
</context>
<context>
    <name>veltrope::TMainForm</name>
    <message>
        <source>Файл</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Загрузить...</source>
        <translation>Load...</translation>
    </message>
    <message>
        <source>Сохранить...</source>
        <translation>Save...</translation>
    </message>
    <message>
        <source>Загрузить в контроллер</source>
        <translation>Write to controller</translation>
    </message>
    <message>
        <source>Прочитать из контроллера</source>
        <translation>Read from controller</translation>
    </message>
    <message>
        <source>Прервать запись</source>
        <translation>Cancel write</translation>
    </message>
    <message>
        <source>Прервать чтение</source>
        <translation>Cancel read</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>COM порт</source>
        <translation>COM port</translation>
    </message>
    <message>
        <source>Изменить настройки</source>
        <translation>Change settings</translation>
    </message>
    <message>
        <source>Погасить все</source>
        <translation>Clear all</translation>
    </message>
    <message>
        <source>Гасит все пиксели</source>
        <translation>Turns every pixel off</translation>
    </message>
    <message>
        <source>Зажечь все</source>
        <translation>Light all</translation>
    </message>
    <message>
        <source>Зажигажет все пиксели</source>
        <translation>Lights every pixel</translation>
    </message>
    <message>
        <source>Сдвигает картинку в лево</source>
        <translation>Shifts the picture left</translation>
    </message>
    <message>
        <source>Сдвигает картинку вправо</source>
        <translation>Shifts the picture right</translation>
    </message>
    <message>
        <source>Измерить время развертки</source>
        <translation>Measure sweep time</translation>
    </message>
    <message>
        <source>Измеряет константу задержки для развертки</source>
        <translation>Measures the delay constant for the sweep</translation>
    </message>
</context>
</TS>
