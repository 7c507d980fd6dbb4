<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en_US">
<context>
    <name>MainWindow</name>
    <message>
        <source>Waveform</source>
        <translation>实时波形</translation>
    </message>
    <message>
        <source>Calibration</source>
        <translation>校准</translation>
    </message>
    <message>
        <source>Firmware</source>
        <translation>固件升级</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助文档</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Clear Data and Exit</source>
        <translation>清除并退出</translation>
    </message>
    <message>
        <source>recorded raw data will be cleared before exit, confirm?</source>
        <translation>原始数据将清除，确认?</translation>
    </message>
</context>
<context>
    <name>SettingInterface</name>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Personalization</source>
        <translation>个性化</translation>
    </message>
    <message>
        <source>Mica effect</source>
        <translation>云母效果</translation>
    </message>
    <message>
        <source>Apply semi transparent to windows and surfaces</source>
        <translation>窗口和表面呈现半透明</translation>
    </message>
    <message>
        <source>Application theme</source>
        <translation>应用主题</translation>
    </message>
    <message>
        <source>Change the appearance of your application</source>
        <translation>调整应用的外观</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>浅色</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>深色</translation>
    </message>
    <message>
        <source>Use system setting</source>
        <translation>跟随系统设置</translation>
    </message>
    <message>
        <source>Interface zoom</source>
        <translation>界面缩放</translation>
    </message>
    <message>
        <source>Change the size of widgets and fonts</source>
        <translation>调整组件和字体的大小</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>Set your preferred language for UI</source>
        <translation>设置界面的首选语言</translation>
    </message>
    <message>
        <source>Software update</source>
        <translation>软件更新</translation>
    </message>
    <message>
        <source>Check for updates when the application starts</source>
        <translation>软件启动时检查更新</translation>
    </message>
    <message>
        <source>The new version will be more stable and have more features</source>
        <translation>新版本更加稳定且拥有更多新特性</translation>
    </message>
    <message>
        <source>Waveform</source>
        <translation>实时波形</translation>
    </message>
    <message>
        <source>Enable Anti-aliasing</source>
        <translation>启用抗锯齿</translation>
    </message>
    <message>
        <source>Makes the waveform look smoother, but may consume more CPU</source>
        <translation>使波形看起来更平滑,但会消耗更多CPU</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Open help page</source>
        <translation>打开帮助页面</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Discover new features and data sheets about Zentrel</source>
        <translation>查看Zentrel的新功能和说明手册</translation>
    </message>
    <message>
        <source>Provide feedback</source>
        <translation>提供反馈</translation>
    </message>
    <message>
        <source>Help us improve our products by providing feedback</source>
        <translation>给我们提供您宝贵的反馈</translation>
    </message>
    <message>
        <source>Check update</source>
        <translation>检查更新</translation>
    </message>
    <message>
        <source>Copyright</source>
        <translation>版权所有</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>当前版本</translation>
    </message>
    <message>
        <source>Updated successfully</source>
        <translation>更新成功</translation>
    </message>
    <message>
        <source>Configuration takes effect after restart</source>
        <translation>配置在重启软件后生效</translation>
    </message>
    <message>
        <source>Already Up to Date!</source>
        <translation>已是最新！</translation>
    </message>
    <message>
        <source>You are using the latest version.</source>
        <translation>你的客户端已是最新无需重新下载.</translation>
    </message>
    <message>
        <source>New Version Available!</source>
        <translation>有新版本！</translation>
    </message>
    <message>
        <source>Please visit the official website to download the latest version.</source>
        <translation>请访问官网下载最新版本客户端.</translation>
    </message>
    <message>
        <source>Update Client</source>
        <translation>更新客户端</translation>
    </message>
    <message>
        <source>Do you want to download the latest version?</source>
        <translation>确定前往网站下载最新版本的客户端?</translation>
    </message>
    <message>
        <source>Update Check Failed</source>
        <translation>检查更新失败</translation>
    </message>
</context>
<context>
    <name>WaveInterface</name>
    <message>
        <source>1 Minute Stats</source>
        <translation>近1分钟统计</translation>
    </message>
    <message>
        <source>1 Second Stats</source>
        <translation>近1秒统计</translation>
    </message>
    <message>
        <source>10 Minute Stats</source>
        <translation>近10分钟统计</translation>
    </message>
    <message>
        <source>An unexpected error occurred during saving.</source>
        <translation>保存时发生意外错误。</translation>
    </message>
    <message>
        <source>Are you sure you want to delete all recorded data? This cannot be undone.</source>
        <translation>确定要删除所有已录制的数据吗？此操作无法撤销。</translation>
    </message>
    <message>
        <source>Clear Data</source>
        <translation>清除数据</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>Data has been saved to folder: </source>
        <translation>数据已保存到文件夹：</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>断开</translation>
    </message>
    <message>
        <source>Existing recorded data found. Clear them before starting a new capture?</source>
        <translation>发现已录制的数据。开始新的采集前是否清除？</translation>
    </message>
    <message>
        <source>Export Data</source>
        <translation>导出数据</translation>
    </message>
    <message>
        <source>Failed to save data in formats: </source>
        <translation>以下格式的数据保存失败：</translation>
    </message>
    <message>
        <source>Global Stats</source>
        <translation>全局统计</translation>
    </message>
    <message>
        <source>Load Data</source>
        <translation>加载数据</translation>
    </message>
    <message>
        <source>Load raw Binary Data</source>
        <translation>加载原始二进制数据</translation>
    </message>
    <message>
        <source>Please select a serial port.</source>
        <translation>请选择串口。</translation>
    </message>
    <message>
        <source>Select Folder to Save Data</source>
        <translation>选择保存数据的文件夹</translation>
    </message>
    <message>
        <source>Serial port is occupied.</source>
        <translation>串口已被占用。</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>成功</translation>
    </message>
</context>
<context>
    <name>StatsCard</name>
    <message>
        <source>Avg Current</source>
        <translation>平均电流</translation>
    </message>
    <message>
        <source>Avg Power</source>
        <translation>平均功率</translation>
    </message>
    <message>
        <source>Avg Voltage</source>
        <translation>平均电压</translation>
    </message>
    <message>
        <source>Peak Current</source>
        <translation>峰值电流</translation>
    </message>
    <message>
        <source>Peak Voltage</source>
        <translation>峰值电压</translation>
    </message>
    <message>
        <source>Total Time</source>
        <translation>总时长</translation>
    </message>
</context>
<context>
    <name>AnalysisDrawerView</name>
    <message>
        <source>Avg Current</source>
        <translation>平均电流</translation>
    </message>
    <message>
        <source>Avg Power</source>
        <translation>平均功率</translation>
    </message>
    <message>
        <source>Avg Voltage</source>
        <translation>平均电压</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>持续时间</translation>
    </message>
    <message>
        <source>Energy</source>
        <translation>能量</translation>
    </message>
    <message>
        <source>Peak Current</source>
        <translation>峰值电流</translation>
    </message>
    <message>
        <source>Peak Voltage</source>
        <translation>峰值电压</translation>
    </message>
    <message>
        <source>Regional Analysis Results</source>
        <translation>区域分析结果</translation>
    </message>
    <message>
        <source>Time Range</source>
        <translation>时间范围</translation>
    </message>
</context>
<context>
    <name>SerialPortComboBox</name>
    <message>
        <source>Select serial port</source>
        <translation>选择串口</translation>
    </message>
</context>
<context>
    <name>CalibrationInterface</name>
    <message>
        <source>Calibrating</source>
        <translation>校准中</translation>
    </message>
    <message>
        <source>Calibration failed</source>
        <translation>校准失败</translation>
    </message>
    <message>
        <source>Calibration failed, invalid value.</source>
        <translation>校准失败，数值错误</translation>
    </message>
    <message>
        <source>Calibration parameters may have been written. Please reconnect and read them again.</source>
        <translation>校准参数可能已写入，请重新连接并再次读取确认。</translation>
    </message>
    <message>
        <source>Calibration parameters read successfully.</source>
        <translation>校准参数读取成功。</translation>
    </message>
    <message>
        <source>Calibration parameters saved.</source>
        <translation>校准参数已保存。</translation>
    </message>
    <message>
        <source>Calibration status uncertain</source>
        <translation>校准状态不确定</translation>
    </message>
    <message>
        <source>Cancelling...</source>
        <translation>正在取消……</translation>
    </message>
    <message>
        <source>Collecting High range</source>
        <translation>正在采集高档</translation>
    </message>
    <message>
        <source>Collecting Low range</source>
        <translation>正在采集低档</translation>
    </message>
    <message>
        <source>Collecting Mid range</source>
        <translation>正在采集中档</translation>
    </message>
    <message>
        <source>Confirm calibration</source>
        <translation>确认校准</translation>
    </message>
    <message>
        <source>Confirm manual calibration for {name}?
Old: gain={old_k:.6f}, zero offset={old_b:.2f} µA
New: gain={new_k:.6f}, zero offset={new_b:.2f} µA</source>
        <translation>确认手动设置{name}档校准值？
旧值：增益={old_k:.6f}，零点偏移={old_b:.2f} µA
新值：增益={new_k:.6f}，零点偏移={new_b:.2f} µA</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>已连接</translation>
    </message>
    <message>
        <source>Do not connect a load during calibration to avoid damaging the device!</source>
        <translation>请勿连接负载进行测试，以免烧坏设备！</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Factory calibration restored.</source>
        <translation>已恢复出厂校准。</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>Not read</source>
        <translation>未读取</translation>
    </message>
    <message>
        <source>Not selected</source>
        <translation>未选择</translation>
    </message>
    <message>
        <source>Operation completed.</source>
        <translation>操作完成。</translation>
    </message>
    <message>
        <source>Please select a serial port.</source>
        <translation>请选择一个串口。</translation>
    </message>
    <message>
        <source>Preparing zero calibration...</source>
        <translation>正在准备零点校准…</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>就绪</translation>
    </message>
    <message>
        <source>Reset every range to gain 1 and zero offset 0?</source>
        <translation>确定将三档增益恢复为 1、零点偏移恢复为 0 吗？</translation>
    </message>
    <message>
        <source>Restore factory calibration</source>
        <translation>恢复出厂校准</translation>
    </message>
    <message>
        <source>Restoring original range</source>
        <translation>正在恢复原量程</translation>
    </message>
    <message>
        <source>Safety warning</source>
        <translation>安全警告</translation>
    </message>
    <message>
        <source>Serial port is occupied by another module.</source>
        <translation>串口正被其他模块占用。</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>成功</translation>
    </message>
    <message>
        <source>Verifying saved calibration</source>
        <translation>正在校验已保存参数</translation>
    </message>
    <message>
        <source>Working</source>
        <translation>处理中</translation>
    </message>
    <message>
        <source>Writing calibration to device</source>
        <translation>正在写入设备</translation>
    </message>
    <message>
        <source>Zero calibration cancelled.</source>
        <translation>零点校准已取消。</translation>
    </message>
    <message>
        <source>Zero calibration complete</source>
        <translation>零点校准完成</translation>
    </message>
</context>
<context>
    <name>CalibrationCard</name>
    <message>
        <source>Apply</source>
        <translation>写入</translation>
    </message>
    <message>
        <source>Automatic zero calibration</source>
        <translation>自动零点校准</translation>
    </message>
    <message>
        <source>Calibration settings</source>
        <translation>校准设置</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Click to rescan the available ports</source>
        <translation>点击下拉即可重新扫描可用串口</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>打开连接</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>断开连接</translation>
    </message>
    <message>
        <source>Disconnect the load before calibrating 👉</source>
        <translation>校准前请断开负载 👉</translation>
    </message>
    <message>
        <source>Gain</source>
        <translation>增益</translation>
    </message>
    <message>
        <source>High</source>
        <translation>高</translation>
    </message>
    <message>
        <source>High range</source>
        <translation>高档量程</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>低</translation>
    </message>
    <message>
        <source>Low range</source>
        <translation>低档量程</translation>
    </message>
    <message>
        <source>Mid</source>
        <translation>中</translation>
    </message>
    <message>
        <source>Mid range</source>
        <translation>中档量程</translation>
    </message>
    <message>
        <source>Offset</source>
        <translation>零点偏移</translation>
    </message>
    <message>
        <source>Read parameters</source>
        <translation>读取参数</translation>
    </message>
    <message>
        <source>Reset all ranges to gain 1 and offset 0</source>
        <translation>将三档增益恢复为 1、零点偏移恢复为 0</translation>
    </message>
    <message>
        <source>Restore factory calibration</source>
        <translation>恢复出厂校准</translation>
    </message>
    <message>
        <source>Serial port</source>
        <translation>串口</translation>
    </message>
</context>
<context>
    <name>CalibrationAppInfoCard</name>
    <message>
        <source>Device</source>
        <translation>设备</translation>
    </message>
    <message>
        <source>Not read</source>
        <translation>未读取</translation>
    </message>
    <message>
        <source>Not selected</source>
        <translation>未选择</translation>
    </message>
    <message>
        <source>Parameter Calibration</source>
        <translation>参数校准</translation>
    </message>
    <message>
        <source>Protocol</source>
        <translation>协议</translation>
    </message>
    <message>
        <source>Read and safely calibrate the independent Low, Mid and High current ranges. Calibration values are stored in the device.</source>
        <translation>读取并安全校准低、中、高三个独立电流档位，校准值保存在设备中。</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
</context>
<context>
    <name>FirmwareInterface</name>
    <message>
        <source>Already Latest.</source>
        <translation>已是最新.</translation>
    </message>
    <message>
        <source>Checking for updates...</source>
        <translation>检查更新中...</translation>
    </message>
    <message>
        <source>Custom firmware path is invalid. Please select a file.</source>
        <translation>自定义固件路径无效,请选择一个文件.</translation>
    </message>
    <message>
        <source>Download failed.</source>
        <translation>下载失败.</translation>
    </message>
    <message>
        <source>Downloading firmware...</source>
        <translation>下载固件中...</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Error happened</source>
        <translation>发生错误</translation>
    </message>
    <message>
        <source>Failed to fetch version info: </source>
        <translation>获取版本信息失败: </translation>
    </message>
    <message>
        <source>Firmware Download Complete.</source>
        <translation>固件下载完成.</translation>
    </message>
    <message>
        <source>Flash Complete</source>
        <translation>烧录完成</translation>
    </message>
    <message>
        <source>Flash Failed</source>
        <translation>烧录失败</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>Official firmware not found. Please download it first.</source>
        <translation>未找到官方固件,请先下载.</translation>
    </message>
    <message>
        <source>Please select a serial port.</source>
        <translation>请选择一个串口.</translation>
    </message>
    <message>
        <source>Preparing to flash...</source>
        <translation>烧录固件中...</translation>
    </message>
    <message>
        <source>Select Firmware</source>
        <translation>选择固件</translation>
    </message>
    <message>
        <source>Serial port is occupied by another module. Please release it first.</source>
        <translation>串口被其他模块占用,请先释放.</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
</context>
<context>
    <name>AppInfoCard</name>
    <message>
        <source>Download Latest</source>
        <translation>下载最新版本</translation>
    </message>
    <message>
        <source>Platform</source>
        <translation>硬件平台</translation>
    </message>
    <message>
        <source>Zentrel firmware</source>
        <translation>Zentrel固件</translation>
    </message>
    <message>
        <source>Zentrel is a portable USB uA Power meter with a PD spoofing function, enabling electronic engineers and enthusiasts to conveniently conduct power consumption tests and provide adjustable power supplies.</source>
        <translation>Zentrel是一款便携式USB uA功率计，具有PD欺骗功能，使电子工程师和爱好者能够方便地进行功耗测试并提供可调电源.</translation>
    </message>
    <message>
        <source>Release Date</source>
        <translation>更新日期</translation>
    </message>
    <message>
        <source>Release Notes</source>
        <translation>更新说明</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>当前版本</translation>
    </message>
</context>
<context>
    <name>SelectCard</name>
    <message>
        <source>Choose</source>
        <translation>选择</translation>
    </message>
    <message>
        <source>Choose the official firmware downloaded by default or use a custom firmware</source>
        <translation>请选择默认下载的官方固件或使用自定义固件</translation>
    </message>
    <message>
        <source>Flash firmware</source>
        <translation>烧录固件</translation>
    </message>
    <message>
        <source>Press the button to start flashing the firmware 👉</source>
        <translation>点击按钮开始烧录 👉</translation>
    </message>
    <message>
        <source>Select firmware</source>
        <translation>选择固件</translation>
    </message>
    <message>
        <source>Set the custom firmware path</source>
        <translation>选择自定义估计路径</translation>
    </message>
    <message>
        <source>Use a custom firmware</source>
        <translation>自定义路径的固件</translation>
    </message>
    <message>
        <source>Use official firmware downloaded by default</source>
        <translation>使用默认下载的官方固件</translation>
    </message>
    <message>
        <source>firmware settings</source>
        <translation>固件设置</translation>
    </message>
</context>
<context>
    <name>FlashWorker</name>
    <message>
        <source>Bootloader not found.</source>
        <translation>BootLoader未找到.</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>连接中...</translation>
    </message>
    <message>
        <source>Firmware updated successfully!</source>
        <translation>固件传输成功!</translation>
    </message>
    <message>
        <source>Searching for Bootloader (115200)...</source>
        <translation>寻找BootLoader(115200)...</translation>
    </message>
    <message>
        <source>Uploading Firmware...</source>
        <translation>升级固件中...</translation>
    </message>
</context>
</TS>
